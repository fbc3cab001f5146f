#pragma once

#include "wavrel_converter/common/error.h"
#include "wavrel_converter/common/records.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <stop_token>

// The FFmpeg programs: finding them and checking their encoders, the command line of a
// conversion, running ffmpeg with its progress and a stop, and saying why it failed.
// Uses the child processes of this part and the common values; knows nothing of tags,
// output names or batches.
namespace wavrel::converter {

// Paths of the two FFmpeg programs.
struct ToolPaths {
    QString ffmpeg;
    QString ffprobe;
};

// Receives the percent (0 to 100) of a running conversion, on the converting thread.
using PercentCallback = std::function<void(int)>;

// Receives each line ffmpeg prints to its error output.
using LineHandler = std::function<void(const QString&)>;

// Names of the encoders ffmpeg needs for the four output formats.
inline const QStringList REQUIRED_ENCODERS{"libmp3lame", "flac", "libvorbis", "pcm_s16le"};

// Finds ffmpeg and ffprobe (beside the program first, then on the search path) and makes
// sure ffmpeg offers the encoders the formats need. Throws wavrel::Error with a German
// message fit for the status line, also when that check does not answer in time or a stop
// request ends it.
ToolPaths _ensure_ffmpeg(std::stop_token stop = {});

// Keeps the answer of the encoder check that _ensure_ffmpeg passed for this program in the
// configuration folder, for its path, size and modification time, so that later runs do not
// wait for the check before their first file. Written once per program, by a run that
// converts (one that ends in a usage error leaves the folder alone); a folder that cannot be
// written only costs the check.
void keep_encoder_check(const QString& ffmpeg_path);

// internal: the encoder check of _ensure_ffmpeg, skipped where it was kept.
void _verify_encoders(const QString& ffmpeg_path, std::stop_token stop = {});

// Duration of an audio file in seconds as ffprobe tells it; 0.0 when ffprobe fails, prints
// no number or is ended by a stop request. Throws wavrel::Error when ffprobe cannot be
// started or has not answered within a minute (it is then ended).
double get_duration(const QString& file_path, const QString& ffprobe_path,
                    std::stop_token stop = {});

// The sample rate and channel count of an input's audio; 0 where not known.
struct AudioFormat {
    int sample_rate = 0;
    int channels = 0;
    // Whether the channels have positions that a mix-down can follow (mono, stereo, a channel
    // mask, a named layout); a desk's multitrack has none.
    bool channels_assigned = true;
    // The layout as FFmpeg names it ("5.1", "0x60f"); empty where mono or stereo say it all
    // or where nothing names it.
    QString layout{};
};

// The first audio stream's format as ffprobe tells it; zeros when ffprobe cannot tell or a
// stop request ends it. Throws wavrel::Error when ffprobe cannot be started or does not answer
// in time.
AudioFormat probe_audio_format(const QString& file_path, const QString& ffprobe_path,
                               std::stop_token stop = {});

// The audio as the encoder will take it: the rate and channel count that the settings and the
// format's limits give the input ("Original" is the input's rate where the format takes it,
// else the nearest one it takes), and the filter that converts the input to them, empty when
// nothing changes. Channels without positions are mixed (every one, or those chosen in
// audio.channel_choices for their count), and `note` says so. Throws wavrel::Error for a
// choice of channels the input does not have.
struct OutputShape {
    int sample_rate = 0;
    int channels = 0;
    QString filter;
    QString note{};
};
OutputShape output_shape(const AudioSettings& audio, const AudioFormat& input);

// Whether "Original" may need a rate that FFmpeg would not choose itself: libvorbis takes a
// bitrate only up to 48 kHz and refuses a higher rate when it opens.
bool rate_needs_choosing(const AudioSettings& audio);

// Whether the format's encoder changes the samples (MP3, Ogg Vorbis), and so their peaks.
bool is_lossy_format(const QString& output_format);

// How far under the true-peak ceiling the level is set before encoding: a lossy encoder adds
// peaks of its own.
double encoder_headroom(const QString& output_format);

// What a conversion adds to the settings' command: a filter chain (the loudness), and the
// sample rate when the settings keep the input's but the filter or the format do not.
struct Shaping {
    QString filter;
    int sample_rate = 0;
};

// One file as FFmpeg is to read it.
struct InputFile {
    QString path;
    // This input's options, before its "-i": a size in the header that FFmpeg must not trust,
    // a decoder it would not choose itself.
    QStringList options{};
    // Read as FFmpeg's standard input: it cannot seek there, so it never stumbles over a
    // damaged chunk after the audio, and it reads exactly the file this program opened.
    bool through_standard_input = false;
};

// What FFmpeg decodes as one recording: a file, or the parts of one recording, joined in
// their order.
using RecordingInput = QList<InputFile>;

// The complete ffmpeg argument vector, program path first. Without shaping it is the command
// of a conversion at the level recorded. Nothing of the input's own tags is carried over: the
// result carries only the tags this program writes. Throws for an Ogg Vorbis quality that is
// not a whole number.
QStringList _build_ffmpeg_cmd(const QString& ffmpeg_path, const RecordingInput& input,
                              const QString& output_path, const AudioSettings& audio_settings,
                              int threads = 0, const Shaping& shaping = {});

// The start of every ffmpeg command line: the program, the inputs and the thread count. A
// cover picture inside the input would otherwise become a video stream of the output.
QStringList decoding_arguments(const QString& ffmpeg_path, const RecordingInput& input,
                               int threads);

// The filter chain applied to the decoded recording: "-af" for one file; the parts of one
// recording are first joined in order. Nothing for one file without a filter.
QStringList filter_arguments(const RecordingInput& input, const QString& filter);

// The path absolute and in the system's notation, as FFmpeg and FFprobe are to open it.
// They read a relative path whose first part holds a ":" ("Proben:2026") as a protocol, and
// one that starts with "-" as an option.
QString absolute_native(const QString& path);

// The percent a line of ffmpeg's progress report stands for ("out_time=00:01:02.500000"; a
// statistics line "... time=00:01:02.50 ..." reads alike), or nothing when the line holds
// no readable "time=" value.
std::optional<int> _parse_progress_line(const QString& line, double duration);

// The seconds of output a progress line reports, or nothing as above.
std::optional<double> _progress_seconds(const QString& line);

// "Konvertierung abgebrochen: {file name}".
QString cancelled_text(const QString& input_path);

// A conversion ended by a stop request. Callers of a single conversion see the failure
// like any other; a batch tells it apart as its own outcome.
class Cancelled : public Error {
public:
    explicit Cancelled(const QString& input_path) : Error(cancelled_text(input_path)) {}
};

// Runs one ffmpeg command on the recording, reporting its progress and handing every line it
// prints to its error output to on_line; answers the seconds of output FFmpeg reported last.
// Throws Cancelled after a stop request and wavrel::Error, beginning with a German sentence
// about the file and followed by FFmpeg's own reason, when FFmpeg failed, did not finish
// writing, or reported no progress for ten minutes; FFmpeg is then ended. The caller removes
// what it wrote.
double run_ffmpeg(const QStringList& command, const RecordingInput& input, double duration,
                  const PercentCallback& progress_callback, std::stop_token stop,
                  const LineHandler& on_line = {});

// Receives what ffmpeg writes to its standard output, in the pieces the pipe delivers them in.
using OutputHandler = std::function<void(const QByteArray&)>;

// Runs one ffmpeg command that writes data for this program (decoded samples) to its standard
// output, handing that to on_output as it comes and every line of its error output to on_line.
// A stop, a failure and a FFmpeg that says nothing for ten minutes end it as in run_ffmpeg;
// so does an exception from on_output, which then passes on.
void run_ffmpeg_piped(const QStringList& command, const RecordingInput& input, std::stop_token stop,
                      const OutputHandler& on_output, const LineHandler& on_line = {});

// "FFmpeg-Fehler (Code 1) bei: Predigt.wav – " and a German sentence of what went wrong for
// the file, then FFmpeg's own words in brackets; internal, for the tests.
QString _ffmpeg_failure_text(int exit_code, const QString& input_name, const QString& reason);

} // namespace wavrel::converter
