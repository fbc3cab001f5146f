#pragma once

#include <QString>
#include <optional>

namespace wavrel::converter {

// The duration of a plain PCM WAV file, read from its RIFF header: the data chunk's size
// divided by the byte rate. Nothing for any file whose header is not plainly consistent
// (not RIFF/WAVE, compressed, RF64, a streamed size, a data chunk beyond the file's end),
// which the caller then hands to ffprobe, and for a path that is no regular file. Saves
// starting ffprobe once per recording.
std::optional<double> wav_header_duration(const QString& path);

} // namespace wavrel::converter
