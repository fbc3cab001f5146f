#pragma once

#include "wavrel_converter/common/json.h"
#include "wavrel_converter/common/records.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <stop_token>

// What the front ends offer for recordings whose channels have no positions (a mixing desk's
// multitrack): which channel counts a list holds, the choices offered for a count, and the
// settings change that remembers what the volunteer chose. Uses the WAV header reader of the
// conversion and the channel choice rules of the processing.
namespace wavrel::channel_choice {

// What every channel mixed is called: the first choice offered, and the one not remembered.
inline constexpr const char* ALL_CHANNELS = "alle";

// The channel counts of the recordings in `entries` whose channels have no positions, each
// with the path of the first such recording in list order. Reads the header of each entry's
// first file only: its further parts have its format. A file whose header cannot be read is
// left out; FFmpeg decides on it when it is converted. A file system read per entry, so the
// window calls it off the UI thread; once `stop` is requested it ends with what it found.
QMap<int, QString> unassigned_channels(const QList<converter::FileEntry>& entries,
                                       std::stop_token stop = {});

// The choices offered for recordings of `channel_count` channels, in their order: "alle",
// the neighbouring pairs "1+2", "3+4", … and every channel alone, "1" to the count.
QStringList offered_choices(int channel_count);

// The change for config::save_settings() that remembers each choice for its channel count,
// written as "1+2"; "alle" forgets the count's choice. Throws wavrel::Error with the German
// reason for a choice that names a channel its count does not have, or no channels at all.
Json remembered_choices_change(const QMap<int, QString>& choices);

} // namespace wavrel::channel_choice
