#pragma once

#include "wavrel_converter/common/json.h"
#include "wavrel_converter/common/records.h"

#include <QList>
#include <QString>
#include <optional>

// What each output was made with: output_settings.json in the configuration folder, one
// record per output by its absolute path, so that a run into a folder that holds outputs
// already can tell whether they match the settings in force. Uses the program's JSON files.
namespace wavrel::output_settings {

// The most outputs remembered; the oldest records go first. A few hundred runs' worth.
inline constexpr int MAX_RECORDS = 5000;

// The settings an output is made with, as far as they shape its sound: format, bitrate or
// quality (only where the format has one), sample rate, channels, loudness target and
// true-peak ceiling, and for a multitrack without channel positions (`mixed_channels` above
// 0, kept as `mixed_channels`) the channels chosen for it ("alle" when mixed from every channel).
// `processing` names further steps done to the sound; empty when there are none.
Json made_with(const converter::AudioSettings& audio, int mixed_channels = 0,
               const QString& processing = {});

// One output written: its path and its made_with record.
struct Written {
    QString path;
    Json settings;
};

// Remembers the records of the outputs, each with the size and time of the file as it is
// now, so that a file replaced by other means since is not taken for ours. Throws
// wavrel::Error when output_settings.json cannot be written.
void remember(const QList<Written>& outputs);

// How the output at `path` was made, when this program remembers it and the file is still
// the one it wrote. `records` is the document remember() writes (read_records()).
std::optional<Json> recorded(const Json& records, const QString& path);

// output_settings.json as it stands; an empty object when it is missing or unreadable.
Json read_records();

// The first setting in which `before` and `now` differ, in plain German for a question:
// "Lautheit aus statt -16 LUFS", "Bitrate 128 kbit/s statt 192 kbit/s". Empty when they
// agree. A key that the older record lacks counts as agreeing.
QString first_difference(const Json& before, const Json& now);

} // namespace wavrel::output_settings
