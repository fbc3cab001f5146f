#include "wavrel_converter/conversion/file_conversion.h"

#include "wavrel_converter/common/error.h"
#include "wavrel_converter/common/file_name.h"
#include "wavrel_converter/common/folder.h"
#include "wavrel_converter/conversion/loudness.h"
#include "wavrel_converter/conversion/loudness_measurement.h"
#include "wavrel_converter/conversion/pending_output.h"
#include "wavrel_converter/platform/regular_file.h"

#include <QDir>
#include <QFileInfo>

namespace wavrel::converter {

namespace {

QString output_folder(const FileEntry& entry, const QString& export_dir, bool use_subdirs) {
    if (!use_subdirs || entry.rel_dir.isEmpty()) {
        return export_dir;
    }
    return QDir(export_dir).filePath(QDir::fromNativeSeparators(entry.rel_dir));
}

QString title_of(const FileEntry& entry) {
    return split_file_name(file_name_of(entry.full_path)).stem;
}

// The list position gives the track number, unless the run asks for no track numbers.
int track_number_of(const ExportMetadata& meta, int index) {
    return meta.auto_track_number ? index + 1 : 0;
}

// The share of a file's bar that the measuring pass takes: it reads the whole input but
// encodes nothing, and costs about a sixth of the conversion (a minute of stereo at 44.1 kHz:
// 0.11 s of processor time, against 0.7 s to convert it to MP3).
constexpr int MEASURING_SHARE = 15;

// How far under the ceiling a second try aims beyond what the first went over it: the
// encoder's own peaks do not shrink exactly with the limit.
constexpr double WRITTEN_PEAK_MARGIN_DB = 0.2;
constexpr int WRITTEN_PEAK_CORRECTIONS = 3;

// The percent of one pass mapped onto its part [from, to] of the file's bar, so that the bar
// only moves forward across both passes.
PercentCallback pass_share(const PercentCallback& progress_callback, int from, int to) {
    if (!progress_callback) {
        return {};
    }
    return [progress_callback, from, to](int percent) {
        progress_callback(from + percent * (to - from) / 100);
    };
}

// The rate and channels of the input: from its WAV header when it had a plain one, else from
// ffprobe.
AudioFormat input_format(const QString& input_path, const InputLength& length,
                         const QString& ffprobe_path, std::stop_token stop) {
    if (length.format.sample_rate > 0 && length.format.channels > 0) {
        return length.format;
    }
    const AudioFormat probed = probe_audio_format(input_path, ffprobe_path, std::move(stop));
    if (probed.sample_rate <= 0 || probed.channels <= 0) {
        throw Error(QString("Sample-Rate und Kanäle der Aufnahme konnten nicht ermittelt werden: "
                            "%1. Ist die Datei eine lesbare Audiodatei?")
                        .arg(file_name_of(input_path)));
    }
    return probed;
}

// The format a WAV header tells, with the channels' positions as FFmpeg names them.
AudioFormat header_format(const WavLength& wav) {
    AudioFormat format{wav.sample_rate, wav.channels, wav.channels_assigned()};
    if (wav.channels > 2 && wav.channels_assigned()) {
        format.layout = QString("0x%1").arg(wav.channel_mask, 0, 16);
    }
    return format;
}

// How FFmpeg reads one file whose header this program read. Through its standard input it
// never seeks to a damaged chunk after the audio; a header that counts too little is not
// trusted, and a wrapped one is read to where the audio really ends; integer samples of 24
// valid bits in 32-bit containers are taken as the integers they are (FFmpeg would decode
// them as floats and crash the MP3 encoder).
InputFile header_input(const QString& path, const WavLength& wav) {
    InputFile input{path, {"-f", "wav"}, true};
    const bool counts_too_little = wav.fault == HeaderFault::stale ||
                                   wav.fault == HeaderFault::wrapped ||
                                   wav.fault == HeaderFault::missing;
    if (counts_too_little) {
        input.options << "-ignore_length"
                      << "1";
    }
    if (wav.fault == HeaderFault::wrapped) {
        input.options << "-t" << QString::number(wav.file_seconds, 'f', 9);
    }
    if (wav.coding == SampleCoding::integer && wav.bits_per_sample == 32 && wav.valid_bits < 32) {
        input.options << "-c:a"
                      << "pcm_s32le";
    }
    return input;
}

// One file's length and how FFmpeg reads it: from the header of a plain WAV file, else from
// ffprobe.
InputLength file_length(const QString& path, const QString& ffprobe_path, std::stop_token stop) {
    if (const std::optional<WavLength> header = wav_header_length(path)) {
        return {header->converted_seconds(), wav_length_note(*header),      {},
                header_format(*header),      {header_input(path, *header)}, *header};
    }
    return {get_duration(path, ffprobe_path, std::move(stop)), {}, {}, {}, {InputFile{path}}};
}

// The level of the recording where its float samples pass full scale, brought under the
// ceiling with one gain; nothing where they do not, or where it is no float recording.
struct FullScaleGain {
    QString filter;
    QString note;
};

std::optional<FullScaleGain> full_scale_gain(const InputLength& length, const QString& shape,
                                             const ToolPaths& tools, const AudioSettings& audio,
                                             int threads, const PercentCallback& progress,
                                             std::stop_token stop) {
    if (!length.wav || length.wav->coding != SampleCoding::floating) {
        return std::nullopt;
    }
    const SignalLevels levels = measure_levels(length.input, length.wav, length.seconds,
                                               tools.ffmpeg, shape, threads, progress, stop);
    if (levels.sample_peak <= 0.0) {
        return std::nullopt;
    }
    const double gain = loudness::ceiling_of(audio.true_peak) -
                        encoder_headroom(audio.output_format) - levels.true_peak;
    const QString volume = QString("volume=%1dB").arg(QString::number(gain, 'f', 2));
    return FullScaleGain{shape.isEmpty() ? volume : shape + ',' + volume,
                         loudness::over_full_scale_note(levels.sample_peak, gain)};
}

// Where the output holds less than the recording by more than this, it is not published: a
// shortened sermon must never pass for a whole one.
constexpr double SHORTENED_TOLERANCE_S = 1.0;

void check_not_shortened(double written, const InputLength& length, const QString& input_path) {
    if (written + SHORTENED_TOLERANCE_S < length.seconds) {
        throw Error(
            QString("Die Umwandlung von %1 ist unvollständig: FFmpeg hat %2 geschrieben, "
                    "die Aufnahme ist %3 lang. Die gekürzte Datei wurde nicht "
                    "veröffentlicht. Bitte prüfen, ob die Aufnahme beschädigt ist.")
                .arg(file_name_of(input_path), length_text(written), length_text(length.seconds)));
    }
}

// Receives the temporary file of a conversion that FFmpeg finished (to tag it) and answers
// the length it left the file with, or nothing when it wrote nothing.
using FinishOutput = std::function<std::optional<qint64>(const QString& temporary)>;

// Converts one recording into a temporary file of `run` beside output_path, hands that to
// finish (for the tags), and only then puts it in place under output_path, when it is whole
// and as long as the recording. With a loudness target a measuring pass comes first and takes
// the first part of the progress. On any failure or a stop, in either pass, the temporary file
// goes, and a file that output_path names and that the settings do not allow to be replaced
// stays untouched. A known length of the input saves reading it again; an unknown one is read
// here. Returns the notes on the result, empty when there is nothing to tell.
QString convert_and_publish(const FileEntry& recording, const QString& output_path,
                            const InputLength& known_length, const ToolPaths& tools,
                            const AudioSettings& audio, int threads,
                            const PercentCallback& progress_callback, std::stop_token stop,
                            OutputRun& run, const FinishOutput& finish) {
    const QString& input_path = recording.full_path;
    make_folder(QFileInfo(output_path).absolutePath());
    for (const QString& part : QStringList{input_path} + recording.continuation) {
        if (const QString kind = platform::non_regular_kind(part); !kind.isEmpty()) {
            throw Error(
                QString("Keine normale Datei, sondern %1: %2").arg(kind, file_name_of(part)));
        }
    }
    const std::optional<loudness::Target> target =
        loudness::target_of(audio.loudness_target, audio.true_peak);

    if (known_length.seconds <= 0.0 && !known_length.problem.isEmpty()) {
        throw Error(known_length.problem);
    }
    const InputLength length = known_length.seconds > 0.0
                                   ? known_length
                                   : read_input_length(recording, tools.ffprobe, stop);
    if (stop.stop_requested()) {
        throw Cancelled(input_path);
    }
    const double duration = length.seconds;
    if (duration <= 0.0) {
        throw Error(QString("Dauer der Datei konnte nicht ermittelt werden: %1")
                        .arg(file_name_of(input_path)));
    }

    const bool replace_existing = audio.overwrite_existing;
    if (!replace_existing && QFileInfo::exists(output_path)) {
        throw Error(existing_output_text(output_path));
    }
    QStringList notes;
    if (!length.note.isEmpty()) {
        notes << length.note;
    }
    Shaping shaping;
    std::optional<loudness::Measurement> measured;
    OutputShape shape;
    PercentCallback conversion_progress = progress_callback;
    const bool format_known = length.format.sample_rate > 0 && length.format.channels > 0;
    if (format_known || target || rate_needs_choosing(audio)) {
        const AudioFormat input = input_format(input_path, length, tools.ffprobe, stop);
        shape = output_shape(audio, input);
        shaping.sample_rate =
            shape.sample_rate != input.sample_rate || target ? shape.sample_rate : 0;
        shaping.filter = shape.filter;
        if (!shape.note.isEmpty()) {
            notes << shape.note;
        }
    }
    if (target) {
        measured = measure_levels(length.input, length.wav, duration, tools.ffmpeg, shape.filter,
                                  threads, pass_share(progress_callback, 0, MEASURING_SHARE), stop)
                       .loudness();
        if (!measured) {
            notes << loudness::NOT_MEASURABLE_NOTE;
        }
        conversion_progress = pass_share(progress_callback, MEASURING_SHARE, 100);
    } else if (const std::optional<FullScaleGain> lowered =
                   full_scale_gain(length, shape.filter, tools, audio, threads,
                                   pass_share(progress_callback, 0, MEASURING_SHARE), stop)) {
        shaping.filter = lowered->filter;
        notes << lowered->note;
        conversion_progress = pass_share(progress_callback, MEASURING_SHARE, 100);
    }
    double headroom = encoder_headroom(audio.output_format);
    const auto level = [&] {
        return loudness::leveling(*target, *measured, shape.filter, shape.sample_rate, headroom);
    };
    const bool limited = measured && level().limited;
    if (measured) {
        shaping.filter = level().filter;
    }

    // Each try writes a temporary file of its own; the one before it goes.
    std::optional<PendingOutput> pending;
    double written = 0.0;
    const auto encode = [&](const PercentCallback& progress) {
        pending.reset();
        pending.emplace(output_path, run);
        QString printed;
        written =
            run_ffmpeg(_build_ffmpeg_cmd(tools.ffmpeg, length.input,
                                         absolute_native(pending->path()), audio, threads, shaping),
                       length.input, duration, progress, stop,
                       [&printed](const QString& line) { printed += line + '\n'; });
        return printed;
    };
    const QString printed = encode(conversion_progress);
    if (limited) {
        std::optional<double> reached = loudness::reached_loudness(printed);
        // The limiter takes loudness with the peaks it lowers. Where the result falls short,
        // one more try with the gain raised by the shortfall lets it take them further; the
        // bar stays full meanwhile.
        if (const double shortfall = loudness::shortfall(*target, reached); shortfall > 0.0) {
            measured->integrated -= shortfall;
            shaping.filter = level().filter;
            reached = loudness::reached_loudness(encode({}));
        }
        // A lossy encoder adds peaks of its own, the more the sharper the limited transients
        // are, and not in proportion to the limit: where the written file goes over the
        // ceiling, the limit is lowered by as much and the file written again, a few times
        // at most.
        for (int correction = 0;
             correction < WRITTEN_PEAK_CORRECTIONS && is_lossy_format(audio.output_format);
             ++correction) {
            const std::optional<loudness::Measurement> written_levels =
                measure_levels({InputFile{pending->path()}}, std::nullopt, duration, tools.ffmpeg,
                               {}, threads, {}, stop)
                    .loudness();
            const double over =
                written_levels ? written_levels->true_peak - target->true_peak : 0.0;
            if (over <= 0.0) {
                break;
            }
            headroom += over + WRITTEN_PEAK_MARGIN_DB;
            shaping.filter = level().filter;
            reached = loudness::reached_loudness(encode({}));
        }
        notes << loudness::limited_note(*target, reached);
    }
    check_not_shortened(written, length, input_path);
    pending->publish(replace_existing, finish ? finish(pending->path()) : std::nullopt);
    return notes.join(' ');
}

} // namespace

QString entry_output_path(const FileEntry& entry, const QString& export_dir, bool use_subdirs,
                          const QString& format, int copy) {
    const QString suffix = copy > 1 ? QString(" (%1)").arg(copy) : QString();
    return QDir(output_folder(entry, export_dir, use_subdirs))
        .filePath(stem_for_every_system(title_of(entry)) + suffix + '.' + format);
}

InputLength read_input_length(const FileEntry& recording, const QString& ffprobe_path,
                              std::stop_token stop) {
    InputLength length = file_length(recording.full_path, ffprobe_path, stop);
    if (recording.continuation.isEmpty()) {
        return length;
    }
    // The parts are joined by FFmpeg from their files; no single header describes them all.
    length.wav.reset();
    length.input.front().through_standard_input = false;
    for (const QString& part_path : recording.continuation) {
        InputLength part = file_length(part_path, ffprobe_path, stop);
        if (part.seconds <= 0.0) {
            return {0.0,
                    {},
                    QString("Dauer eines Teils der Aufnahme konnte nicht ermittelt "
                            "werden: %1")
                        .arg(file_name_of(part_path))};
        }
        length.seconds += part.seconds;
        if (!part.note.isEmpty()) {
            length.note +=
                (length.note.isEmpty() ? "" : " ") + file_name_of(part_path) + ": " + part.note;
        }
        part.input.front().through_standard_input = false;
        length.input << part.input;
    }
    return length;
}

std::optional<metadata::CoverImage> run_cover(const ExportMetadata& meta,
                                              const AudioSettings& audio) {
    if (!metadata::format_carries_tags(audio.output_format) || meta.cover.isEmpty() ||
        !QFileInfo::exists(meta.cover)) {
        return std::nullopt;
    }
    return metadata::load_cover(meta.cover);
}

ConversionResult convert_entry_to(const FileEntry& entry, int index, const QString& output,
                                  const InputLength& known_length, const ExportMetadata& meta,
                                  const std::optional<metadata::CoverImage>& cover,
                                  const ToolPaths& tools, const AudioSettings& audio, int threads,
                                  const ProgressCallback& progress_callback, std::stop_token stop,
                                  OutputRun& run) {
    const QString title = title_of(entry);
    const QString input_name = file_name_of(entry.full_path);
    if (stop.stop_requested()) {
        return {index, input_name, Outcome::cancelled, cancelled_text(entry.full_path)};
    }
    const PercentCallback relay = [&](int percent) {
        if (progress_callback) {
            progress_callback(index, percent, title, std::nullopt);
        }
    };
    const auto tag = [&](const QString& written) {
        return metadata::apply_tags(written, audio.output_format, title, meta.artist, meta.album,
                                    track_number_of(meta, index), meta.year, cover);
    };
    try {
        const QString note = convert_and_publish(entry, output, known_length, tools, audio, threads,
                                                 relay, stop, run, tag);
        return {index, file_name_of(output), Outcome::ok, {}, note};
    } catch (const Cancelled& cancelled) {
        return {index, input_name, Outcome::cancelled, cancelled.text()};
    } catch (const std::exception& failure) {
        return {index, input_name, Outcome::failed, QString::fromUtf8(failure.what())};
    }
}

QString convert_single_file(const QString& input_path, const QString& output_path,
                            const QString& ffmpeg_path, const QString& ffprobe_path,
                            const AudioSettings& audio_settings, int threads,
                            const PercentCallback& progress_callback, std::stop_token stop) {
    OutputRun run;
    return convert_and_publish(FileEntry{input_path, {}}, output_path, {},
                               {ffmpeg_path, ffprobe_path}, audio_settings, threads,
                               progress_callback, stop, run, {});
}

ConversionResult convert_file_entry(const FileEntry& entry, int index, const QString& export_dir,
                                    const ExportMetadata& meta, bool use_subdirs,
                                    const QString& ffmpeg_path, const QString& ffprobe_path,
                                    const AudioSettings& audio_settings, int threads,
                                    const ProgressCallback& progress_callback,
                                    std::stop_token stop) {
    const QString output =
        entry_output_path(entry, export_dir, use_subdirs, audio_settings.output_format);
    std::optional<metadata::CoverImage> cover;
    try {
        cover = run_cover(meta, audio_settings);
    } catch (const Error& error) {
        return {index, file_name_of(entry.full_path), Outcome::failed, error.text()};
    }
    OutputRun run;
    return convert_entry_to(entry, index, output, {}, meta, cover, {ffmpeg_path, ffprobe_path},
                            audio_settings, threads, progress_callback, stop, run);
}

} // namespace wavrel::converter
