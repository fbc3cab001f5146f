#pragma once

#include "records.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <stop_token>

namespace wavrel::converter {

// Paths of the two FFmpeg programs.
struct ToolPaths {
    QString ffmpeg;
    QString ffprobe;
};

// Receives the percent (0 to 100) of a running conversion, on the converting thread.
using PercentCallback = std::function<void(int)>;

// Progress of one entry. Running reports come from the worker threads, several at once,
// named by the input's stem ("Predigt"); the one final report per entry has percent 100,
// comes on the thread that runs the batch, after the entry's running reports, and carries
// the result's name ("Predigt.mp3", or "Predigt.wav" on failure).
using ProgressCallback = std::function<void(int index, int percent, const QString& name)>;

// The end of a batch: the names written, the entries not converted (failed or cancelled),
// and the notes on files written (their loudness left as recorded), each in the order the
// files finished.
using CompletionCallback = std::function<void(
    const QStringList& succeeded, const QList<FailedFile>& failed, const QList<FileNote>& notes)>;

// The seconds of audio of every entry, index for index, reported once by a batch on the
// thread that runs it, before its first file starts; 0 for an entry whose duration could
// not be read (that entry fails when its turn comes, as it would without the report).
using DurationsCallback = std::function<void(const QList<double>& seconds)>;

// Finds ffmpeg and ffprobe (beside the program first, then on the search path) and makes
// sure ffmpeg offers the encoders the formats need. Throws wavrel::Error with a German
// message fit for the status line, also when that check does not answer in time or a stop
// request ends it.
ToolPaths _ensure_ffmpeg(std::stop_token stop = {});

// Duration of an audio file in seconds as ffprobe tells it; 0.0 when ffprobe fails, prints
// no number or is ended by a stop request. Throws wavrel::Error when ffprobe cannot be
// started or has not answered within a minute (it is then ended).
double get_duration(const QString& file_path, const QString& ffprobe_path,
                    std::stop_token stop = {});

// Converts one file. FFmpeg writes a temporary file beside the output, which takes the
// output's name only once it is complete; with overwriting off an existing output is never
// replaced. Throws wavrel::Error, with FFmpeg's own reason where it gave one, when the
// output was not written; then no file is left behind. An input that is no regular file
// (a pipe, a device) is refused before anything reads it. A stop request ends a running
// ffmpeg, in either pass. With a loudness target (audio_settings.loudness_target not "aus") a
// measuring pass comes first and the result is brought to that loudness; a recording that
// cannot be measured (silent, too short) is converted at its level and the returned note says
// so. Returns the note, empty when there is nothing to tell.
QString convert_single_file(const QString& input_path, const QString& output_path,
                            const QString& ffmpeg_path, const QString& ffprobe_path,
                            const AudioSettings& audio_settings = {}, int threads = 0,
                            const PercentCallback& progress_callback = {},
                            std::stop_token stop = {});

// Converts one entry into "{stem}.{output_format}" below the export folder (in the mirror
// of its rel_dir when use_subdirs is set) and tags MP3, FLAC and Ogg Vorbis results before
// the output takes its name; a note on the file (its loudness left as recorded) is the result's.
// Never throws: every failure becomes the result, a stop the outcome "cancelled".
ConversionResult convert_file_entry(const FileEntry& entry, int index, const QString& export_dir,
                                    const ExportMetadata& meta, bool use_subdirs,
                                    const QString& ffmpeg_path, const QString& ffprobe_path,
                                    const AudioSettings& audio_settings = {}, int threads = 0,
                                    const ProgressCallback& progress_callback = {},
                                    std::stop_token stop = {});

// Converts every entry of the request on a pool of max_workers threads (the number of logical
// processors when 0 or less; at most four per processor and as many as the limit of open files
// allows) and blocks until all are finished, the pool's threads have ended and the
// completion callback has returned. Entries whose outputs would land on one file, or on an
// input of the run, are given distinct names ("Predigt (2).mp3"). Temporary files that
// runs ended by force left in the folders written to are removed first. The cover of tagged
// results is read once, before the first file starts, and so are the durations of all
// entries, several at a time. Files start longest first (equal durations in list order, an
// entry whose duration could not be read last), so that no long recording ends up converting
// alone at the end; everything else keeps the list order: indexes, output names, track
// numbers. Throws wavrel::Error, before any callback, when FFmpeg cannot be found or the
// cover cannot be used (metadata::load_cover). After a stop request no further file starts
// and the running ones are cut off; each of those ends with the outcome cancelled and
// without output, and the completion is reported as usual.
void run_batch_conversion(const BatchRequest& request,
                          const ProgressCallback& progress_callback = {},
                          const CompletionCallback& completion_callback = {},
                          std::stop_token stop = {},
                          const DurationsCallback& durations_callback = {});

} // namespace wavrel::converter
