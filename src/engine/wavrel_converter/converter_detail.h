#pragma once

#include "converter.h"

#include <QString>
#include <QStringList>
#include <optional>

// The pieces of the converter that only converter.cpp and the tests use, kept out of converter.h so
// that they are no part of the module's interface. No other header includes this one.

namespace wavrel::converter {

// What a conversion with a loudness target adds to its command: the loudnorm filter with the
// measurements, and the input's sample rate, which that filter would raise to 192 kHz.
struct LoudnessPass {
    QString filter;
    int input_rate = 0;
};

// The complete ffmpeg argument vector, program path first. Without a loudness pass it is
// the command of a conversion at the level recorded. Throws for an Ogg Vorbis quality that
// is not a whole number.
QStringList _build_ffmpeg_cmd(const QString& ffmpeg_path, const QString& input_path,
                              const QString& output_path, const AudioSettings& audio_settings,
                              int threads = 0,
                              const std::optional<LoudnessPass>& loudness_pass = std::nullopt);

// The percent a line of ffmpeg's progress report stands for ("out_time=00:01:02.500000"; a
// statistics line "... time=00:01:02.50 ..." reads alike), or nothing when the line holds
// no readable "time=" value.
std::optional<int> _parse_progress_line(const QString& line, double duration);

// The order in which a batch starts its entries, given their durations index for index: the
// longest first, so that a long recording late in the list is not left converting alone at
// the end while the other workers idle. Equal durations keep their list order; entries of
// unknown duration (0) come last, where they fail at once.
QList<qsizetype> _start_order(const QList<double>& durations);

// The output path of every entry, index for index. An output that would coincide with an
// earlier entry's output or with any input of the run gets the first free name
// "{stem} ({n}).{format}", n from 2. Paths coincide when they name one existing file (also
// through a symbolic link, a hard link or a bind mount) or when they are equal with their
// existing folders resolved, compared case-insensitively as Windows and macOS do.
QStringList _plan_output_paths(const QList<FileEntry>& entries, const QString& export_dir,
                               bool use_subdirs, const QString& output_format);

// Names of the encoders ffmpeg needs for the four output formats.
inline const QStringList REQUIRED_ENCODERS{"libmp3lame", "flac", "libvorbis", "pcm_s16le"};

} // namespace wavrel::converter
