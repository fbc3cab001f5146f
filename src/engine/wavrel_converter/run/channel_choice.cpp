/*
 * Finds the recordings whose channels have no positions, lists the mixes to offer for a channel
 * count, and turns the choices made into one settings change. The channel count links the three:
 * it is the key of the map found, the input of the offer and the key of the choices to remember.
 */
#include "wavrel_converter/run/channel_choice.h"

#include "wavrel_converter/conversion/wav_header.h"
#include "wavrel_converter/processing/channel_mix.h"
#include "wavrel_converter/storage/config.h"

#include <optional>

namespace wavrel::channel_choice {

QMap<int, QString> unassigned_channels(const QList<converter::FileEntry>& entries,
                                       std::stop_token stop) {
    QMap<int, QString> found;
    for (const converter::FileEntry& entry : entries) {
        if (stop.stop_requested()) {
            break;
        }
        const std::optional<converter::WavLength> header =
            converter::wav_header_length(entry.full_path);
        // The first recording of a count stays; later ones with the same count do not replace its
        // path.
        if (header && !header->channels_assigned() && !found.contains(header->channels)) {
            found.insert(header->channels, entry.full_path);
        }
    }
    return found;
}

QStringList offered_choices(int channel_count) {
    QStringList choices{ALL_CHANNELS};
    // An odd last channel gets no pair: 5 channels offer "1+2" and "3+4", then "1" to "5".
    for (int left = 1; left + 1 <= channel_count; left += 2) {
        choices << QString("%1+%2").arg(left).arg(left + 1);
    }
    for (int channel = 1; channel <= channel_count; ++channel) {
        choices << QString::number(channel);
    }
    return choices;
}

Json remembered_choices_change(const QMap<int, QString>& choices) {
    // A choice that fails to parse throws out of the loop, so the caller gets no partial change.
    Json change = Json::object();
    for (auto choice = choices.begin(); choice != choices.end(); ++choice) {
        // Written the one way the dialog offers it, whatever spaces the volunteer typed; an
        // empty text forgets the count's choice.
        const QString text = processing::channel_choice_text(
            processing::parse_channel_choice(choice.value(), choice.key()));
        change.merge_patch(config::channel_choice_change(choice.key(), text));
    }
    return change;
}

} // namespace wavrel::channel_choice
