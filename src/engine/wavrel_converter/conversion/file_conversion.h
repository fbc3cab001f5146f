#pragma once

#include "wavrel_converter/common/records.h"
#include "wavrel_converter/conversion/ffmpeg.h"
#include "wavrel_converter/conversion/wav_header.h"
#include "wavrel_converter/tags/metadata.h"

#include <QString>
#include <functional>
#include <optional>
#include <stop_token>

// One file's conversion: its length, the loudness measurement, the encoding, the tags, and
// putting the finished output in place. Uses the FFmpeg programs, the pending outputs and
// the tags; knows nothing of the other files of a batch.
namespace wavrel::converter {

class OutputRun;

// Progress of one entry. Running reports come from the worker threads, several at once,
// named by the input's stem ("Predigt"), with nothing in `ended`; the one final report per
// entry has percent 100, comes on the thread that runs the batch, after the entry's running
// reports, and carries the result's name ("Predigt.mp3", or "Predigt.wav" on failure) and in
// `ended` how the entry ended, so that a failure can be shown while the batch goes on.
using ProgressCallback =
    std::function<void(int index, int percent, const QString& name, std::optional<Outcome> ended)>;

// What is known of a recording's length before it is converted, and how FFmpeg reads it.
struct InputLength {
    // The seconds of audio the recording holds, all its parts together, which the conversion
    // must deliver; 0 when they could not be read.
    double seconds = 0.0;
    // What the user should know about the length (a header that disagrees with the file).
    QString note{};
    // Why the length could not be read, when there is more to say than that it could not.
    QString problem{};
    // The rate and channels where the length came from a WAV header; zeros otherwise.
    AudioFormat format{};
    // How FFmpeg is to read the recording: past a header that counts too little, with the
    // decoder the samples need.
    RecordingInput input{};
    // The header of a recording of one plain WAV file, which this program can read itself.
    std::optional<WavLength> wav{};
};

// The header tells the length of a plain WAV file at once; ffprobe is asked for any other.
// The parts of a recording (the entry's continuation) add up. Throws wavrel::Error when
// ffprobe cannot be started or does not answer in time; after a stop request the length may
// be 0.
InputLength read_input_length(const FileEntry& recording, const QString& ffprobe_path,
                              std::stop_token stop);

// Where an entry's output goes: "{stem}.{format}" below the export folder, in the mirror of
// its rel_dir when use_subdirs is set. Copy 1 is the entry's own output; a later copy n is
// "{stem} (n).{format}".
QString entry_output_path(const FileEntry& entry, const QString& export_dir, bool use_subdirs,
                          const QString& format, int copy = 1);

// The cover of a run's tagged results, read once: none for WAV, for no cover and for a path
// at which nothing exists. Throws wavrel::Error for a cover that cannot be used.
std::optional<metadata::CoverImage> run_cover(const ExportMetadata& meta,
                                              const AudioSettings& audio);

// Converts one entry into the given output path, a temporary file of `run` until it is
// whole, and tags it. A known length of the input saves reading it again. Never throws:
// every failure becomes the result, so that no file stops the others; a stop the outcome
// cancelled.
ConversionResult convert_entry_to(const FileEntry& entry, int index, const QString& output,
                                  const InputLength& known_length, const ExportMetadata& meta,
                                  const std::optional<metadata::CoverImage>& cover,
                                  const ToolPaths& tools, const AudioSettings& audio, int threads,
                                  const ProgressCallback& progress_callback, std::stop_token stop,
                                  OutputRun& run);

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

} // namespace wavrel::converter
