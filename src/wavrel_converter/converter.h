#pragma once

#include "json.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace wavrel::converter {

// One selected input file. `rel_dir` is its folder relative to the picked folder, in the
// platform's notation; empty for files directly in it and for files picked one by one.
struct FileEntry {
    QString full_path;
    QString rel_dir;
};

// Paths of the two FFmpeg programs.
struct ToolPaths {
    QString ffmpeg;
    QString ffprobe;
};

// Receives the percent (0 to 100) of a running conversion, on the converting thread.
using PercentCallback = std::function<void(int)>;

// Finds ffmpeg and ffprobe (beside the program first, then on the search path) and makes
// sure ffmpeg offers the encoders the formats need. Throws wavrel::Error with a German
// message fit for the status line.
ToolPaths _ensure_ffmpeg();

// Duration of an audio file in seconds as ffprobe tells it; 0.0 when ffprobe fails or
// prints no number. Throws when ffprobe cannot be started at all.
double get_duration(const QString& file_path, const QString& ffprobe_path);

// Converts one file. Throws wavrel::Error when the output was not written.
void convert_single_file(const QString& input_path, const QString& output_path,
                         const QString& ffmpeg_path, const QString& ffprobe_path,
                         const std::optional<Json>& audio_settings = std::nullopt, int threads = 0,
                         const PercentCallback& progress_callback = {});

// internal

// The complete ffmpeg argument vector, program path first. Throws for an Ogg Vorbis
// quality that is not a whole number.
QStringList _build_ffmpeg_cmd(const QString& ffmpeg_path, const QString& input_path,
                              const QString& output_path, const Json& audio_settings,
                              int threads = 0);

// Stands in for absent audio settings.
const Json& _minimal_audio_settings();

// The percent a line of ffmpeg's progress output stands for, or nothing when the line
// holds no readable "time=" value.
std::optional<int> _parse_progress_line(const QString& line, double duration);

// Names of the encoders ffmpeg needs for the four output formats.
inline const QStringList REQUIRED_ENCODERS{"libmp3lame", "flac", "libvorbis", "pcm_s16le"};

} // namespace wavrel::converter
