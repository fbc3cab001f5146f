/*
 * Turns the typed choice of channels into a list of channel numbers, and such a list into FFmpeg's
 * pan filter and the German note about the mix. An empty list stands for every channel throughout,
 * so the filter fills it in from the input's channel count and the note has its own wording for
 * it. Numbers count from 1 in the text and the lists and from 0 in the filter.
 */
#include "wavrel_converter/processing/channel_mix.h"

#include "wavrel_converter/common/error.h"

#include <QRegularExpression>
#include <algorithm>

namespace wavrel::processing {

namespace {

// The word that asks for every channel.
const QString ALL = "alle";

// One side of the mix: the channels it takes, each with the same gain.
QString side(const QList<int>& channels, double gain) {
    QStringList terms;
    for (const int channel : channels) {
        // FFmpeg counts from c0: channels 1 and 3 at gain 0.5 become "0.5*c0+0.5*c2".
        terms << QString("%1*c%2").arg(QString::number(gain, 'g', 6)).arg(channel - 1);
    }
    return terms.join('+');
}

} // namespace

QList<int> parse_channel_choice(const QString& text, int channel_count) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.compare(ALL, Qt::CaseInsensitive) == 0) {
        return {};
    }
    // Three digits at most keep toInt() within range, and "1++2" or a trailing "+" fails here
    // instead of yielding an empty part that would read as channel 0.
    static const QRegularExpression form(R"(^\d{1,3}(\s*\+\s*\d{1,3})*$)");
    if (!form.match(trimmed).hasMatch()) {
        throw Error(QString("Ungültige Kanalauswahl \"%1\". Erlaubt sind Kanalnummern mit \"+\" "
                            "verbunden, z. B. \"1+2\" für Stereo oder \"5\" für Mono, oder "
                            "\"alle\".")
                        .arg(text));
    }
    QList<int> chosen;
    for (const QString& part : trimmed.split('+')) {
        const int channel = part.trimmed().toInt();
        if (channel < 1 || channel > channel_count) {
            throw Error(QString("Kanal %1 gibt es nicht: Die Aufnahme hat %2 Kanäle (1 bis %2).")
                            .arg(channel)
                            .arg(channel_count));
        }
        // A repeated channel counts once, at its first place: "2+2" is the single channel 2, not a
        // pair.
        if (!chosen.contains(channel)) {
            chosen << channel;
        }
    }
    return chosen;
}

int mixed_channel_count(const QString& channels_setting, int chosen_count) {
    if (channels_setting == "Mono") {
        return 1;
    }
    if (channels_setting == "Stereo") {
        return 2;
    }
    // A count of 0 means every channel and so gives stereo.
    return chosen_count == 1 ? 1 : 2;
}

QString channel_mix_filter(int input_channels, const QList<int>& chosen, int output_channels) {
    QList<int> channels = chosen;
    if (channels.isEmpty()) {
        for (int channel = 1; channel <= input_channels; ++channel) {
            channels << channel;
        }
    }
    if (output_channels == 1) {
        return "pan=mono|c0=" + side(channels, 1.0 / double(channels.size()));
    }
    if (channels.size() == 1) {
        const QString only = side(channels, 1.0);
        return QString("pan=stereo|c0=%1|c1=%1").arg(only);
    }
    QList<int> left;
    QList<int> right;
    // The place in the list decides the side, not the channel number: 3, 4, 7 puts 3 and 7 left
    // and 4 right. The fuller side has two, so the gain is 0.5 on both.
    for (qsizetype i = 0; i < channels.size(); ++i) {
        (i % 2 == 0 ? left : right) << channels[i];
    }
    // The same weight on both sides keeps every channel as loud as every other.
    const double gain = 1.0 / double(std::max(left.size(), right.size()));
    return QString("pan=stereo|c0=%1|c1=%2").arg(side(left, gain), side(right, gain));
}

QString channel_choice_text(const QList<int>& chosen) {
    QStringList numbers;
    for (const int channel : chosen) {
        numbers << QString::number(channel);
    }
    return numbers.join('+');
}

QString channel_mix_note(int input_channels, const QList<int>& chosen) {
    if (chosen.isEmpty()) {
        return QString("%1 Kanäle ohne Zuordnung: alle gleich gemischt").arg(input_channels);
    }
    return QString("%1 Kanäle ohne Zuordnung: %2 %3 umgewandelt")
        .arg(input_channels)
        .arg(chosen.size() == 1 ? "Kanal" : "Kanäle", channel_choice_text(chosen));
}

} // namespace wavrel::processing
