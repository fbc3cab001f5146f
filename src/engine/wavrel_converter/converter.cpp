#include "converter.h"
#include "converter_detail.h"

#include "blocking_queue.h"
#include "child_process.h"
#include "config.h"
#include "error.h"
#include "file_name.h"
#include "folder.h"
#include "line_splitter.h"
#include "loudness.h"
#include "metadata.h"
#include "pending_output.h"
#include "regular_file.h"
#include "wav_header.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <deque>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <sys/stat.h>
#endif

namespace wavrel::converter {

namespace {

QString executable_name(const QString& base) {
#ifdef Q_OS_WIN
    return base + ".exe";
#else
    return base;
#endif
}

// Release packages put the tools beside the program; otherwise the search path decides.
QString find_tool(const QString& base) {
    const QString name = executable_name(base);
    if (QCoreApplication::instance()) {
        const QFileInfo beside(QDir(config::program_directory()).filePath(name));
        if (beside.isFile() && beside.isExecutable()) {
            return beside.absoluteFilePath();
        }
    }
    return QStandardPaths::findExecutable(name);
}

// Listing its encoders takes FFmpeg a tenth of a second; one that has not answered in this
// time never will.
constexpr std::chrono::seconds ENCODER_LIST_LIMIT(30);

QStringList encoders_offered(const QString& ffmpeg_path, std::stop_token stop) {
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    start_child(process, {ffmpeg_path, "-hide_banner", "-encoders"});
    const ChildWait waited = wait_for_child(process, stop, ENCODER_LIST_LIMIT);
    if (waited == ChildWait::stopped) {
        throw Error("Die Suche nach FFmpeg wurde abgebrochen.");
    }
    if (waited == ChildWait::timed_out) {
        throw Error(QString("Das gefundene FFmpeg (%1) hat nach %2 s nicht geantwortet. Bitte "
                            "FFmpeg neu installieren.")
                        .arg(QDir::toNativeSeparators(ffmpeg_path))
                        .arg(ENCODER_LIST_LIMIT.count()));
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        throw Error(QString("FFmpeg konnte nicht gestartet werden: %1 (%2)")
                        .arg(QDir::toNativeSeparators(ffmpeg_path), process.errorString()));
    }
    // Each encoder line reads " A..... name   description"; the header ends at " ------".
    QStringList names;
    const QString listing = QString::fromUtf8(process.readAllStandardOutput());
    for (const QString& line : listing.split('\n')) {
        const QStringList fields = line.simplified().split(' ');
        if (fields.size() >= 2 && fields[0].size() == 6) {
            names << fields[1];
        }
    }
    return names;
}

// Checked once per ffmpeg path and process: a build without the encoders would
// otherwise fail every file with a bare exit code.
void verify_encoders(const QString& ffmpeg_path, std::stop_token stop) {
    static std::mutex mutex;
    static QSet<QString> verified;
    std::scoped_lock lock(mutex);
    if (verified.contains(ffmpeg_path)) {
        return;
    }
    const QStringList offered = encoders_offered(ffmpeg_path, std::move(stop));
    QStringList missing;
    for (const QString& encoder : REQUIRED_ENCODERS) {
        if (!offered.contains(encoder)) {
            missing << encoder;
        }
    }
    if (!missing.isEmpty()) {
        throw Error(QString("Dem gefundenen FFmpeg (%1) fehlen die Encoder: %2. Bitte eine "
                            "vollständige FFmpeg-Version installieren.")
                        .arg(QDir::toNativeSeparators(ffmpeg_path), missing.join(", ")));
    }
    verified.insert(ffmpeg_path);
}

int vorbis_quality(const QString& vbr_quality) {
    static const QRegularExpression whole_number(R"(^\s*[+-]?[0-9]+\s*$)");
    bool ok = whole_number.match(vbr_quality).hasMatch();
    const long long step = ok ? vbr_quality.trimmed().toLongLong(&ok) : 0;
    if (!ok) {
        throw Error(QString("Ungültige VBR-Qualität für Ogg Vorbis: \"%1\" (erwartet wird eine "
                            "ganze Zahl von 0 bis 9).")
                        .arg(vbr_quality));
    }
    return int(std::clamp(10 - step, 0LL, 10LL));
}

QStringList codec_arguments(const AudioSettings& audio) {
    const QString& format = audio.output_format;
    const bool vbr = audio.encoding_mode == "VBR";
    const QString bitrate = audio.bitrate + "k";
    const QString& quality = audio.vbr_quality;
    if (format == "mp3") {
        return vbr ? QStringList{"-c:a", "libmp3lame", "-q:a", quality}
                   : QStringList{"-c:a", "libmp3lame", "-b:a", bitrate};
    }
    if (format == "ogg" && vbr) {
        const QString vorbis = QString::number(vorbis_quality(quality));
        return {"-c:a", "libvorbis", "-q:a", vorbis};
    }
    if (format == "ogg") {
        return {"-c:a", "libvorbis", "-b:a", bitrate};
    }
    if (format == "flac") {
        return {"-c:a", "flac"};
    }
    if (format == "wav") {
        return {"-c:a", "pcm_s16le"};
    }
    return {};
}

QString file_name_of(const QString& path) {
    return QFileInfo(path).fileName();
}

// Python-style: the exit code, or the negative signal number for a child that was killed.
int exit_code_of(const QProcess& process) {
    return process.exitStatus() == QProcess::CrashExit ? -process.exitCode() : process.exitCode();
}

// FFmpeg and FFprobe read a relative path whose first part holds a ":" ("Proben:2026") as
// a protocol, and one that starts with "-" as an option.
QString absolute_native(const QString& path) {
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// The start of every ffmpeg command line: the program, the input and the thread count. A
// cover picture inside the input would otherwise become a video stream of the output.
QStringList decoding_arguments(const QString& ffmpeg_path, const QString& input_path, int threads) {
    return {ffmpeg_path, "-i",       QDir::toNativeSeparators(input_path),
            "-vn",       "-threads", QString::number(threads > 0 ? threads : 0)};
}

std::optional<double> parse_number(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional(value) : std::nullopt;
}

// What FFmpeg said last, apart from its progress and statistics, to name the reason when
// it fails. Bounded: a run can print without end.
class FfmpegReport {
public:
    void add(const QByteArray& raw_line) {
        QString line = QString::fromUtf8(raw_line).trimmed();
        if (line.isEmpty() || line.contains("time=") || line.startsWith("video:")) {
            return;
        }
        // FFmpeg can end with code 0 although it could not finish writing its output (an
        // MP3 on a full disk); only these lines tell.
        if (line.contains("Error writing trailer") || line.contains("Error closing file")) {
            output_incomplete_ = true;
        }
        line.truncate(MAX_LINE_LENGTH);
        lines_.push_back(line);
        if (lines_.size() > MAX_LINES) {
            lines_.pop_front();
        }
    }

    // The last line that says more than that the run failed, or nothing.
    QString reason() const {
        for (auto line = lines_.rbegin(); line != lines_.rend(); ++line) {
            if (*line != "Conversion failed!") {
                return *line;
            }
        }
        return {};
    }

    bool output_incomplete() const { return output_incomplete_; }

private:
    static constexpr size_t MAX_LINES = 20;
    static constexpr qsizetype MAX_LINE_LENGTH = 500;
    std::deque<QString> lines_;
    bool output_incomplete_ = false;
};

QString output_folder(const FileEntry& entry, const QString& export_dir, bool use_subdirs) {
    if (!use_subdirs || entry.rel_dir.isEmpty()) {
        return export_dir;
    }
    return QDir(export_dir).filePath(QDir::fromNativeSeparators(entry.rel_dir));
}

QString title_of(const FileEntry& entry) {
    return split_file_name(file_name_of(entry.full_path)).stem;
}

// Copy 1 is the entry's own output "{stem}.{format}"; a later copy n is "{stem} (n).{format}".
QString entry_output_path(const FileEntry& entry, const QString& export_dir, bool use_subdirs,
                          const QString& format, int copy = 1) {
    const QString suffix = copy > 1 ? QString(" (%1)").arg(copy) : QString();
    return QDir(output_folder(entry, export_dir, use_subdirs))
        .filePath(title_of(entry) + suffix + '.' + format);
}

// The keys under which a path names a file; two paths with a key in common name one file.
// One key is the path with the folders that exist resolved (symbolic links, "..") and
// compared as Windows and macOS compare names; an existing file has a second one, its
// device and inode, which a hard link or a bind mount shares.
class SameFileKeys {
public:
    QStringList of(const QString& path) {
        const QFileInfo info(path);
        QStringList keys{QDir(resolved_folder(info.absolutePath()))
                             .filePath(info.fileName())
                             .normalized(QString::NormalizationForm_C)
                             .toCaseFolded()};
#ifdef Q_OS_UNIX
        struct stat status {};
        if (::stat(QFile::encodeName(path).constData(), &status) == 0) {
            // Never a path: paths are absolute here.
            keys << QString("inode %1 %2").arg(status.st_dev).arg(status.st_ino);
        }
#endif
        return keys;
    }

private:
    // The outputs of a run share a few folders, each resolved once.
    QHash<QString, QString> resolved_;

    QString resolved_folder(const QString& folder) {
        auto known = resolved_.constFind(folder);
        if (known != resolved_.constEnd()) {
            return *known;
        }
        // The deepest folder that exists is resolved; the parts below it stay as written.
        QString existing = QDir::cleanPath(folder);
        QStringList below;
        QString canonical = QFileInfo(existing).canonicalFilePath();
        while (canonical.isEmpty() && !QDir(existing).isRoot()) {
            below.prepend(QFileInfo(existing).fileName());
            existing = QFileInfo(existing).path();
            canonical = QFileInfo(existing).canonicalFilePath();
        }
        QString resolved = canonical.isEmpty() ? existing : canonical;
        for (const QString& part : below) {
            resolved = QDir(resolved).filePath(part);
        }
        resolved_.insert(folder, resolved);
        return resolved;
    }
};

QString cancelled_text(const QString& input_path) {
    return QString("Konvertierung abgebrochen: %1").arg(file_name_of(input_path));
}

// A conversion ended by a stop request. Callers of a single conversion see the failure
// like any other; a batch tells it apart as its own outcome.
class Cancelled : public Error {
public:
    explicit Cancelled(const QString& input_path) : Error(cancelled_text(input_path)) {}
};

// The list position gives the track number, unless the run asks for no track numbers.
int track_number_of(const ExportMetadata& meta, int index) {
    return meta.auto_track_number ? index + 1 : 0;
}

// How many workers the limit of open files allows; at that limit child processes and
// files can no longer be opened.
int workers_within_descriptor_limit() {
#ifdef Q_OS_UNIX
    // Descriptors that the program keeps open besides its workers' (standard streams, Qt's
    // own, settings and history), and the most a worker holds at once: the pipes of its
    // child process and the input file it reads a header from.
    constexpr rlim_t DESCRIPTORS_KEPT = 32;
    constexpr rlim_t DESCRIPTORS_PER_WORKER = 8;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const rlim_t spare =
            limit.rlim_cur > DESCRIPTORS_KEPT ? limit.rlim_cur - DESCRIPTORS_KEPT : 0;
        return int(std::clamp<rlim_t>(spare / DESCRIPTORS_PER_WORKER, 1, INT_MAX));
    }
#endif
    return INT_MAX;
}

// Each worker runs an ffmpeg of its own, which already uses several processors; far more
// workers than processors only share them, and every one costs a thread, a child process
// and descriptors. Qt answers 1 when the number of logical processors is not known.
int worker_count(int max_workers) {
    const int processors = QThread::idealThreadCount();
    const int wanted = max_workers > 0 ? max_workers : processors;
    return std::min({wanted, 4 * processors, workers_within_descriptor_limit()});
}

// FFprobe tells a duration in a fraction of a second, from a slow network share in a few;
// one that takes longer waits for something that will not come (a playlist naming a pipe).
constexpr std::chrono::seconds PROBE_LIMIT(60);

// How often FFmpeg reports its progress, and so how often a conversion's percent moves.
constexpr int PROGRESS_PERIOD_MS = 500;

// FFmpeg's progress as its key=value report on standard output, at a modest pace, instead of
// its statistics line on standard error: standard error then carries only what FFmpeg says
// about the run (the reason of a failure), and no file name in it can pass for progress.
// These flags change nothing of what is encoded.
QStringList progress_arguments() {
    return {"-nostats", "-progress", "pipe:1", "-stats_period",
            QString::number(PROGRESS_PERIOD_MS / 1000.0)};
}

// FFmpeg reports its progress twice a second while it works; one that has said nothing for
// this long waits for something that will not come (an input that never delivers).
constexpr std::chrono::minutes FFMPEG_SILENCE_LIMIT(10);

// Receives each line ffmpeg prints to its error output.
using LineHandler = std::function<void(const QString&)>;

// Runs one ffmpeg command on input_path, reporting its progress and handing every line it
// prints to its error output to on_line. A stop request ends it; the caller removes what it
// wrote.
void run_ffmpeg(const QStringList& command, const QString& input_path, double duration,
                const PercentCallback& progress_callback, std::stop_token stop,
                const LineHandler& on_line = {}) {
    const QStringList cmd = QStringList{command.first()} + progress_arguments() + command.mid(1);
    QProcess process;
    process.setReadChannel(QProcess::StandardOutput);
    start_child(process, cmd);

    FfmpegReport report;
    LineSplitter messages([&](const QByteArray& line) {
        report.add(line);
        if (on_line) {
            on_line(QString::fromUtf8(line));
        }
    });
    LineSplitter progress([&](const QByteArray& line) {
        if (!progress_callback) {
            return;
        }
        if (const std::optional<int> percent =
                _parse_progress_line(QString::fromLatin1(line), duration)) {
            progress_callback(*percent);
        }
    });
    const auto read_both = [&] {
        progress.feed(process.readAllStandardOutput());
        messages.feed(process.readAllStandardError());
    };
    // The wait wakes for each progress report (Qt keeps what arrives on standard error
    // meanwhile), and at least once per reporting period to look at the stop request and at
    // how long FFmpeg has been silent.
    QElapsedTimer silent;
    silent.start();
    while (true) {
        const bool woken_by_output = process.waitForReadyRead(PROGRESS_PERIOD_MS);
        if (woken_by_output) {
            read_both();
            silent.restart();
        }
        if (stop.stop_requested()) {
            end_child(process);
            throw Cancelled(input_path);
        }
        if (!woken_by_output && process.state() == QProcess::NotRunning) {
            break;
        }
        if (silent.hasExpired(std::chrono::milliseconds(FFMPEG_SILENCE_LIMIT).count())) {
            end_child(process);
            throw Error(QString("FFmpeg hat %1 Minuten lang keinen Fortschritt gemeldet und wurde "
                                "beendet: %2. Die Datei lässt sich so nicht lesen; ist sie eine "
                                "echte WAV-Aufnahme?")
                            .arg(FFMPEG_SILENCE_LIMIT.count())
                            .arg(file_name_of(input_path)));
        }
    }
    // Whatever came after the last wake is kept by Qt until it is read here.
    read_both();
    progress.finish();
    messages.finish();

    const int exit_code = exit_code_of(process);
    if (exit_code != 0 || report.output_incomplete()) {
        QString message =
            exit_code != 0
                ? QString("FFmpeg-Fehler (Code %1) bei: %2")
                      .arg(exit_code)
                      .arg(file_name_of(input_path))
                : QString("FFmpeg konnte die Ausgabe nicht vollständig schreiben bei: %1")
                      .arg(file_name_of(input_path));
        if (const QString reason = report.reason(); !reason.isEmpty()) {
            // FFmpeg speaks English; what the user can act on comes first, in German.
            const QString german = system_reason_in(reason);
            message += " – " + (german.isEmpty() ? reason : german + " (" + reason + ")");
        }
        throw Error(message);
    }
}

// What is known of an input's length before it is converted.
struct InputLength {
    // The seconds FFmpeg will convert; 0 when they could not be read.
    double seconds = 0.0;
    // What the user should know about the length (a header that disagrees with the file).
    QString note{};
    // Why the length could not be read, when there is more to say than that it could not.
    QString problem{};
};

// The header tells the length of a plain WAV file at once; ffprobe is asked for any other.
// Throws wavrel::Error when ffprobe cannot be started or does not answer in time; after a
// stop request the length may be 0.
InputLength read_input_length(const QString& path, const QString& ffprobe_path,
                              std::stop_token stop) {
    if (const std::optional<WavLength> header = wav_header_length(path)) {
        return {header->converted_seconds(), wav_length_note(*header)};
    }
    return {get_duration(path, ffprobe_path, std::move(stop))};
}

// The lengths of all entries, index for index, read on up to `workers` threads at once:
// ffprobe takes a moment per file. 0 seconds for an entry whose length cannot be read, and
// for one that is no regular file, which ffprobe would wait on for ever (a pipe); converting
// it tells why. A stop request ends the reading at once; the rest stay unknown.
QList<InputLength> entry_lengths(const QList<FileEntry>& entries, const QString& ffprobe_path,
                                 int workers, std::stop_token stop) {
    // Each thread writes its own elements; a std::vector never shares or moves them.
    std::vector<InputLength> lengths(size_t(entries.size()));
    std::atomic<qsizetype> next_entry{0};
    const auto read_entries = [&] {
        for (qsizetype index = next_entry++; index < entries.size() && !stop.stop_requested();
             index = next_entry++) {
            const QString& path = entries[index].full_path;
            try {
                if (non_regular_kind(path).isEmpty()) {
                    lengths[size_t(index)] = read_input_length(path, ffprobe_path, stop);
                }
            } catch (const Error& error) {
                lengths[size_t(index)].problem = error.text();
            }
        }
    };
    std::vector<std::jthread> readers;
    for (int i = 0; i < workers; ++i) {
        readers.emplace_back(read_entries);
    }
    readers.clear(); // joins them
    return {lengths.begin(), lengths.end()};
}

// The share of a file's bar that the measuring pass takes: it decodes the whole input, as the
// conversion does, but encodes nothing.
constexpr int MEASURING_SHARE = 30;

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

// Runs the measuring pass over the whole input. Nothing when the recording cannot be
// measured (digital silence, too short or too quiet); the conversion then leaves its level.
std::optional<LoudnessPass> measure_loudness(const QString& input_path, double duration,
                                             const QString& ffmpeg_path,
                                             const loudness::Target& target, int threads,
                                             const PercentCallback& progress_callback,
                                             std::stop_token stop) {
    const QStringList cmd =
        decoding_arguments(ffmpeg_path, absolute_native(input_path), threads) +
        QStringList{"-af", loudness::measuring_filter(target), "-f", "null", "-"};
    QString printed;
    run_ffmpeg(cmd, input_path, duration, progress_callback, stop,
               [&printed](const QString& line) { printed += line + '\n'; });
    const std::optional<loudness::Measurement> measured = loudness::parse_measurement(printed);
    if (!measured) {
        return std::nullopt;
    }
    const std::optional<int> rate = loudness::input_sample_rate(printed);
    if (!rate) {
        throw Error(QString("Die Sample-Rate der Aufnahme konnte nicht ermittelt werden, daher "
                            "wurde die Lautheit nicht angeglichen: %1")
                        .arg(file_name_of(input_path)));
    }
    return LoudnessPass{loudness::conversion_filter(target, *measured), *rate};
}

// Receives the temporary file of a conversion that FFmpeg finished (to tag it) and answers
// the length it left the file with, or nothing when it wrote nothing.
using FinishOutput = std::function<std::optional<qint64>(const QString& temporary)>;

// Converts one file into a temporary file of `run` beside output_path, hands that to finish
// (for the tags), and only then puts it in place under output_path, when it is whole. With
// a loudness target a measuring pass comes first and takes the first part of the progress.
// On any failure or a stop, in either pass, the temporary file goes, and a file that
// output_path names and that the settings do not allow to be replaced stays untouched. A
// known length of the input saves reading it again; an unknown one is read here. Returns the
// notes on the result, empty when there is nothing to tell.
QString convert_and_publish(const QString& input_path, const QString& output_path,
                            const InputLength& known_length, const ToolPaths& tools,
                            const AudioSettings& audio, int threads,
                            const PercentCallback& progress_callback, std::stop_token stop,
                            OutputRun& run, const FinishOutput& finish) {
    make_folder(QFileInfo(output_path).absolutePath());
    if (const QString kind = non_regular_kind(input_path); !kind.isEmpty()) {
        throw Error(
            QString("Keine normale Datei, sondern %1: %2").arg(kind, file_name_of(input_path)));
    }
    const std::optional<loudness::Target> target =
        loudness::target_of(audio.loudness_target, audio.true_peak);

    if (known_length.seconds <= 0.0 && !known_length.problem.isEmpty()) {
        throw Error(known_length.problem);
    }
    const InputLength length = known_length.seconds > 0.0
                                   ? known_length
                                   : read_input_length(input_path, tools.ffprobe, stop);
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
    std::optional<LoudnessPass> loudness_pass;
    QStringList notes;
    if (!length.note.isEmpty()) {
        notes << length.note;
    }
    PercentCallback conversion_progress = progress_callback;
    if (target) {
        loudness_pass = measure_loudness(input_path, duration, tools.ffmpeg, *target, threads,
                                         pass_share(progress_callback, 0, MEASURING_SHARE), stop);
        if (!loudness_pass) {
            notes << loudness::NOT_MEASURABLE_NOTE;
        }
        conversion_progress = pass_share(progress_callback, MEASURING_SHARE, 100);
    }
    PendingOutput pending(output_path, run);
    run_ffmpeg(_build_ffmpeg_cmd(tools.ffmpeg, absolute_native(input_path),
                                 absolute_native(pending.path()), audio, threads, loudness_pass),
               input_path, duration, conversion_progress, stop);
    pending.publish(replace_existing, finish ? finish(pending.path()) : std::nullopt);
    return notes.join(' ');
}

// The cover of a run's tagged results, read once: none for WAV, for no cover and for a path
// at which nothing exists. Throws wavrel::Error for a cover that cannot be used.
std::optional<metadata::CoverImage> run_cover(const ExportMetadata& meta,
                                              const AudioSettings& audio) {
    if (!metadata::format_carries_tags(audio.output_format) || meta.cover.isEmpty() ||
        !QFileInfo::exists(meta.cover)) {
        return std::nullopt;
    }
    return metadata::load_cover(meta.cover);
}

// Converts one entry into the given output path and tags it; every failure
// becomes the result, so that no file stops the others.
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
            progress_callback(index, percent, title);
        }
    };
    const auto tag = [&](const QString& written) {
        return metadata::apply_tags(written, audio.output_format, title, meta.artist, meta.album,
                                    track_number_of(meta, index), meta.year, cover);
    };
    try {
        const QString note = convert_and_publish(entry.full_path, output, known_length, tools,
                                                 audio, threads, relay, stop, run, tag);
        return {index, file_name_of(output), Outcome::ok, {}, note};
    } catch (const Cancelled& cancelled) {
        return {index, input_name, Outcome::cancelled, cancelled.text()};
    } catch (const std::exception& failure) {
        return {index, input_name, Outcome::failed, QString::fromUtf8(failure.what())};
    }
}

} // namespace

QStringList _build_ffmpeg_cmd(const QString& ffmpeg_path, const QString& input_path,
                              const QString& output_path, const AudioSettings& audio_settings,
                              int threads, const std::optional<LoudnessPass>& loudness_pass) {
    QStringList cmd = decoding_arguments(ffmpeg_path, input_path, threads);
    cmd << codec_arguments(audio_settings);
    if (loudness_pass) {
        cmd << "-af" << loudness_pass->filter;
    }
    const QString& sample_rate = audio_settings.sample_rate;
    if (sample_rate != "Original") {
        cmd << "-ar" << sample_rate;
    } else if (loudness_pass) {
        cmd << "-ar" << QString::number(loudness_pass->input_rate);
    }
    const QString& channels = audio_settings.channels;
    if (channels == "Mono") {
        cmd << "-ac"
            << "1";
    } else if (channels == "Stereo") {
        cmd << "-ac"
            << "2";
    }
    cmd << (audio_settings.overwrite_existing ? "-y" : "-n");
    cmd << QDir::toNativeSeparators(output_path);
    return cmd;
}

ToolPaths _ensure_ffmpeg(std::stop_token stop) {
    const ToolPaths tools{find_tool("ffmpeg"), find_tool("ffprobe")};
    if (tools.ffmpeg.isEmpty()) {
        throw Error("FFmpeg wurde nicht gefunden. Bitte FFmpeg installieren oder neben das "
                    "Programm legen.");
    }
    if (tools.ffprobe.isEmpty()) {
        throw Error("FFprobe wurde nicht gefunden. Bitte FFmpeg vollständig (mit ffprobe) "
                    "installieren oder neben das Programm legen.");
    }
    verify_encoders(tools.ffmpeg, std::move(stop));
    return tools;
}

double get_duration(const QString& file_path, const QString& ffprobe_path, std::stop_token stop) {
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    start_child(process, {ffprobe_path, "-v", "error", "-show_entries", "format=duration", "-of",
                          "default=noprint_wrappers=1:nokey=1", absolute_native(file_path)});
    switch (wait_for_child(process, std::move(stop), PROBE_LIMIT)) {
    case ChildWait::stopped:
        return 0.0;
    case ChildWait::timed_out:
        throw Error(QString("Die Dauer von %1 ließ sich nicht ermitteln: FFprobe hat nach %2 s "
                            "nicht geantwortet. Ist die Datei eine echte WAV-Aufnahme auf einem "
                            "erreichbaren Datenträger?")
                        .arg(file_name_of(file_path))
                        .arg(PROBE_LIMIT.count()));
    case ChildWait::finished:
        break;
    }
    if (exit_code_of(process) != 0) {
        return 0.0;
    }
    return parse_number(QString::fromUtf8(process.readAllStandardOutput())).value_or(0.0);
}

std::optional<int> _parse_progress_line(const QString& line, double duration) {
    const qsizetype start = line.indexOf("time=");
    if (start < 0) {
        return std::nullopt;
    }
    QString value = line.mid(start + 5);
    value = value.left(value.indexOf("time="));
    value = value.left(value.indexOf(' '));
    const QStringList pieces = value.split(':');
    if (pieces.size() != 3) {
        return std::nullopt;
    }
    double seconds = 0.0;
    for (const QString& piece : pieces) {
        const std::optional<double> number = parse_number(piece);
        if (!number) {
            return std::nullopt;
        }
        seconds = seconds * 60.0 + *number;
    }
    const double percent = std::trunc(seconds / duration * 100.0);
    return int(std::clamp(percent, 0.0, 100.0));
}

QString convert_single_file(const QString& input_path, const QString& output_path,
                            const QString& ffmpeg_path, const QString& ffprobe_path,
                            const AudioSettings& audio_settings, int threads,
                            const PercentCallback& progress_callback, std::stop_token stop) {
    OutputRun run;
    return convert_and_publish(input_path, output_path, {}, {ffmpeg_path, ffprobe_path},
                               audio_settings, threads, progress_callback, stop, run, {});
}

QList<qsizetype> _start_order(const QList<double>& durations) {
    QList<qsizetype> order(durations.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return durations[a] > durations[b]; });
    return order;
}

QStringList _plan_output_paths(const QList<FileEntry>& entries, const QString& export_dir,
                               bool use_subdirs, const QString& output_format) {
    const auto copy_path = [&](const FileEntry& entry, int copy) {
        return entry_output_path(entry, export_dir, use_subdirs, output_format, copy);
    };
    SameFileKeys keys;
    const auto names_one_of = [](const QStringList& path_keys, const QSet<QString>& set) {
        return std::any_of(path_keys.begin(), path_keys.end(),
                           [&](const QString& key) { return set.contains(key); });
    };
    QSet<QString> inputs;
    QSet<QString> own_names;
    for (const FileEntry& entry : entries) {
        for (const QString& key : keys.of(entry.full_path)) {
            inputs.insert(key);
        }
        for (const QString& key : keys.of(copy_path(entry, 1))) {
            own_names.insert(key);
        }
    }

    // An entry keeps its own name unless an earlier entry has it or it names an input of
    // the run. A replacement avoids every input and every entry's own name, so that the
    // entries that collide with nothing all keep theirs.
    QSet<QString> claimed;
    const auto free_for_copy = [&](const QString& path) {
        const QStringList path_keys = keys.of(path);
        return !names_one_of(path_keys, claimed) && !names_one_of(path_keys, inputs) &&
               !names_one_of(path_keys, own_names);
    };
    QStringList planned;
    for (const FileEntry& entry : entries) {
        QString path = copy_path(entry, 1);
        const QStringList own_keys = keys.of(path);
        if (names_one_of(own_keys, claimed) || names_one_of(own_keys, inputs)) {
            int copy = 2;
            while (!free_for_copy(copy_path(entry, copy))) {
                ++copy;
            }
            path = copy_path(entry, copy);
        }
        for (const QString& key : keys.of(path)) {
            claimed.insert(key);
        }
        planned << path;
    }
    return planned;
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

void run_batch_conversion(const BatchRequest& request, const ProgressCallback& progress_callback,
                          const CompletionCallback& completion_callback, std::stop_token stop,
                          const DurationsCallback& durations_callback) {
    // Plain references rather than a structured binding: Clang before 16 cannot capture a
    // binding in a lambda.
    const QList<FileEntry>& entries = request.entries;
    const ExportMetadata& meta = request.meta;
    const AudioSettings& audio = request.audio_settings;
    const ToolPaths tools = _ensure_ffmpeg(stop);
    const std::optional<metadata::CoverImage> cover = run_cover(meta, audio);
    const QStringList outputs =
        _plan_output_paths(entries, request.export_dir, request.use_subdirs, audio.output_format);
    QStringList output_folders;
    for (const QString& output : outputs) {
        output_folders << QFileInfo(output).path();
    }
    remove_abandoned_temporaries(QStringList{request.export_dir} + output_folders);
    OutputRun run;
    const qsizetype worker_total =
        std::min<qsizetype>(worker_count(request.max_workers), entries.size());
    const QList<InputLength> lengths =
        entry_lengths(entries, tools.ffprobe, int(worker_total), stop);
    QList<double> durations;
    for (const InputLength& length : lengths) {
        durations << length.seconds;
    }
    if (durations_callback) {
        durations_callback(durations);
    }

    BlockingQueue<ConversionResult> finished;
    QStringList succeeded;
    QList<FailedFile> failed;
    QList<FileNote> notes;
    // Each worker takes the next entry in the start order until none is left. Only the start
    // follows the durations: indexes, outputs and track numbers stay those of the list.
    const QList<qsizetype> order = _start_order(durations);
    std::atomic<qsizetype> next_start{0};
    const auto convert_entries = [&] {
        for (qsizetype start = next_start++; start < order.size(); start = next_start++) {
            const qsizetype index = order[start];
            finished.push(convert_entry_to(entries[index], int(index), outputs[index],
                                           lengths[index], meta, cover, tools, audio, 0,
                                           progress_callback, stop, run));
        }
    };
    // Declared after everything the workers use: should a callback throw, the workers are
    // joined before their data goes away.
    std::vector<std::jthread> workers;
    for (qsizetype i = 0; i < worker_total; ++i) {
        workers.emplace_back(convert_entries);
    }
    for (qsizetype taken = 0; taken < entries.size(); ++taken) {
        const ConversionResult result = finished.pop();
        if (result.outcome == Outcome::ok) {
            succeeded.append(result.name);
            if (!result.note.isEmpty()) {
                notes.append({result.name, result.note, result.index});
            }
        } else {
            failed.append({result.name, result.error, result.index, result.outcome});
        }
        if (progress_callback) {
            progress_callback(result.index, 100, result.name);
        }
    }
    // Joins the workers, so no report of this batch can follow the completion.
    workers.clear();
    if (completion_callback) {
        completion_callback(succeeded, failed, notes);
    }
}

} // namespace wavrel::converter
