#include "wavrel_converter/conversion/loudness.h"

#include "wavrel_converter/common/decimal_number.h"
#include "wavrel_converter/common/error.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace wavrel::loudness {

namespace {

// A miss smaller than this is not worth a word: listeners do not hear it.
constexpr double NOTICEABLE_MISS_LU = 1.0;

// Where one gain to the target would lift the peaks past the ceiling by no more than this, the
// gain is lowered to keep them under it instead of limiting them: the result stays well within
// the target's 1 LU, the rest left for the encoder and the reader.
constexpr double GAIN_SHORTFALL_ALLOWED_LU = 0.5;

// BS.1770 finds true peaks at four times 48 kHz; a rate of 96 kHz or more needs only twice.
constexpr int TRUE_PEAK_RATE = 192000;

std::optional<double> number_in(const QString& text, double low, double high) {
    const std::optional<double> value = parse_number(text);
    return value && *value >= low && *value <= high ? value : std::nullopt;
}

QString decimal(double value) {
    return QString::number(value, 'f', 2);
}

// As German readers write it: "-1,5".
QString german_decimal(double value) {
    return QString::number(value, 'f', 1).replace('.', ',');
}

// The summary ebur128 prints when the input has ended comes last.
QString summary_of(const QString& output) {
    const qsizetype start = output.lastIndexOf("Summary:");
    return start < 0 ? QString() : output.mid(start);
}

// A value of the summary, such as "I:  -23.4 LUFS"; nothing for "-inf" and for a missing one.
std::optional<double> summary_value(const QString& summary, const QString& label,
                                    const QString& unit) {
    const QRegularExpression line(QString(R"(%1:\s+(\S+) %2)").arg(label, unit));
    const QRegularExpressionMatch match = line.match(summary);
    return match.hasMatch() ? parse_number(match.captured(1)) : std::nullopt;
}

} // namespace

std::optional<Target> target_of(const QString& loudness_target, const QString& true_peak) {
    if (loudness_target.trimmed() == OFF) {
        return std::nullopt;
    }
    const std::optional<double> integrated = number_in(loudness_target, -70.0, -5.0);
    if (!integrated) {
        throw Error(QString("Ungültiger Wert für „Lautheit angleichen“: \"%1\". Erlaubt sind "
                            "\"aus\" oder ein Zielwert in LUFS von -70 bis -5, z. B. -16.")
                        .arg(loudness_target));
    }
    return Target{*integrated, ceiling_of(true_peak)};
}

double ceiling_of(const QString& true_peak) {
    const std::optional<double> ceiling = number_in(true_peak, -9.0, 0.0);
    if (!ceiling) {
        throw Error(QString("Ungültige Spitzenpegel-Grenze (true_peak): \"%1\". Erlaubt ist ein "
                            "Wert in dBTP von -9 bis 0, z. B. -1.5.")
                        .arg(true_peak));
    }
    return *ceiling;
}

QString over_full_scale_note(double sample_peak, double gain) {
    return QString("Aufnahme übersteuert (+%1 dBFS): um %2 dB leiser umgewandelt")
        .arg(german_decimal(sample_peak), german_decimal(-gain));
}

Leveling leveling(const Target& target, const Measurement& measured, const QString& shape,
                  int sample_rate, double headroom) {
    const double gain = target.integrated - measured.integrated;
    const double ceiling = target.true_peak - headroom;
    const QString prefix = shape.isEmpty() ? QString() : shape + ',';
    const double excess = measured.true_peak + gain - ceiling;
    if (excess <= GAIN_SHORTFALL_ALLOWED_LU) {
        return {prefix + QString("volume=%1dB").arg(decimal(gain - std::max(excess, 0.0))), false};
    }
    const QString volume = QString("volume=%1dB").arg(decimal(gain));
    // The limiter sees sample peaks only; oversampled, those are the true peaks. Its look-ahead
    // is short and its release quick, so that it takes the tops off claps and knocks without
    // the level of the speech between them moving; ebur128 afterwards tells what was reached.
    const int oversampled = sample_rate * std::max(1, TRUE_PEAK_RATE / std::max(sample_rate, 1));
    const QString limiter =
        QString("aresample=%1,alimiter=limit=%2:attack=1:release=50:level=false:latency=true,"
                "aresample=%3,ebur128=framelog=verbose")
            .arg(oversampled)
            .arg(QString::number(std::pow(10.0, ceiling / 20.0), 'f', 4))
            .arg(sample_rate);
    return {prefix + volume + ',' + limiter, true};
}

std::optional<double> reached_loudness(const QString& ffmpeg_output) {
    return summary_value(summary_of(ffmpeg_output), "I", "LUFS");
}

double shortfall(const Target& target, std::optional<double> reached) {
    const double below = reached ? target.integrated - *reached : 0.0;
    return below > NOTICEABLE_MISS_LU ? below : 0.0;
}

QString limited_note(const Target& target, std::optional<double> reached) {
    QString note = QString("Lautheit mit Spitzenbegrenzer angeglichen: eine gleichmäßige "
                           "Verstärkung hätte die Grenze von %1 dBTP überschritten.")
                       .arg(german_decimal(target.true_peak));
    if (shortfall(target, reached) > 0.0) {
        note += QString(" Ziel %1 LUFS verfehlt: durch die Spitzenbegrenzung auf %2 dBTP nur "
                        "%3 LUFS erreicht.")
                    .arg(german_decimal(target.integrated), german_decimal(target.true_peak),
                         german_decimal(*reached));
    }
    return note;
}

} // namespace wavrel::loudness
