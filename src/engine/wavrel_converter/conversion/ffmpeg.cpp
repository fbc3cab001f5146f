#include "wavrel_converter/conversion/ffmpeg.h"

#include "wavrel_converter/common/decimal_number.h"
#include "wavrel_converter/common/file_name.h"
#include "wavrel_converter/conversion/child_process.h"
#include "wavrel_converter/conversion/line_splitter.h"
#include "wavrel_converter/platform/file_names.h"
#include "wavrel_converter/platform/program_paths.h"
#include "wavrel_converter/processing/channel_mix.h"
#include "wavrel_converter/storage/config.h"
#include "wavrel_converter/storage/json_file.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cmath>
#include <deque>
#include <mutex>

namespace wavrel::converter {

namespace {

// Release packages put the tools beside the program; otherwise the search path decides.
QString find_tool(const QString& base) {
    const QString name = base + platform::executable_suffix();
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

// Where the encoder check's answer is kept: the checked program, by path, size and time of
// its last change, so that another FFmpeg under the same path is checked anew.
QString encoder_check_file() {
    return QDir(config::CONFIG_DIR()).filePath("ffmpeg_check.json");
}

Json checked_program(const QString& ffmpeg_path) {
    const QFileInfo program(ffmpeg_path);
    return Json{{"ffmpeg", to_utf8(program.absoluteFilePath())},
                {"size", program.size()},
                {"modified", program.lastModified().toMSecsSinceEpoch()}};
}

// The kept answer is only a shortcut: a folder that cannot be read or written costs the check,
// nothing else.
bool checked_before(const Json& program) {
    try {
        const json_file::ReadResult kept = json_file::read(encoder_check_file());
        return kept.found == json_file::Found::Document && kept.document == program;
    } catch (const Error&) {
        return false;
    }
}

void remember_checked(const Json& program) {
    try {
        json_file::write(encoder_check_file(), program);
    } catch (const Error&) {
    }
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

// The rates libmp3lame takes. libvorbis takes a bitrate at these as well, and at none above
// 48 kHz.
constexpr std::array LIMITED_RATES{8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

// The rate itself where it is one of LIMITED_RATES, else the nearest of them; 0 stays unknown.
int nearest_limited_rate(int rate) {
    if (rate <= 0) {
        return 0;
    }
    return *std::min_element(LIMITED_RATES.begin(), LIMITED_RATES.end(), [rate](int a, int b) {
        return std::abs(a - rate) < std::abs(b - rate);
    });
}

// The most channels each format's encoder takes; more are mixed down.
int most_channels(const QString& output_format) {
    if (output_format == "mp3") {
        return 2;
    }
    if (output_format == "ogg" || output_format == "flac") {
        return 8;
    }
    return INT_MAX;
}

// The layout FFmpeg is to give `channels`: mono and stereo by name, the input's own
// otherwise; empty where nothing names it.
QString layout_name(int channels, const AudioFormat& input) {
    if (channels == 1) {
        return "mono";
    }
    if (channels == 2) {
        return "stereo";
    }
    return channels == input.channels ? input.layout : QString();
}

// How far under the ceiling a result is levelled. Encoding the limited claps recording at
// 192 kbit/s raised its true peak by 0.7 dB as MP3 and by 0.1 dB as Vorbis, and left FLAC
// as it was; the limiter's resampling back from its rate needs a little room as well.
constexpr double LOSSY_HEADROOM_DB = 1.0;
constexpr double LOSSLESS_HEADROOM_DB = 0.1;

// Python-style: the exit code, or the negative signal number for a child that was killed.
int exit_code_of(const QProcess& process) {
    return process.exitStatus() == QProcess::CrashExit ? -process.exitCode() : process.exitCode();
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

// What FFmpeg's last words mean for the file, in German, where they are ones it is known to
// say; the system's reasons (a full disk, missing rights) first.
QString explanation_of(int exit_code, const QString& reason) {
    if (const QString system = system_reason_in(reason); !system.isEmpty()) {
        return system;
    }
    const auto says = [&reason](std::initializer_list<const char*> phrases) {
        return std::any_of(phrases.begin(), phrases.end(), [&reason](const char* phrase) {
            return reason.contains(QLatin1String(phrase), Qt::CaseInsensitive);
        });
    };
    if (exit_code < 0 || says({"Assertion", "Aborted"})) {
        return "FFmpeg ist bei dieser Aufnahme abgestürzt; es wurde nichts veröffentlicht.";
    }
    if (says({"Decoder (codec none)", "codec not currently supported", "Unsupported codec"})) {
        return "Die Aufnahme ist in einer Art gespeichert, die FFmpeg nicht lesen kann.";
    }
    if (says({"Invalid data found", "could not find codec parameters", "Invalid argument",
              "End of file"})) {
        return "Die Datei ist beschädigt oder enthält kein Audio, das FFmpeg lesen kann.";
    }
    if (says({"opening encoder", "initializing output stream", "incorrect parameters"})) {
        return "Der Encoder nimmt diese Aufnahme mit diesen Einstellungen nicht an (Abtastrate, "
               "Kanäle oder Bitrate passen nicht zum Format).";
    }
    if (says({"Rematrix", "channel layout", "filter", "decoded data", "inject frame"})) {
        return "Kanäle oder Abtastrate der Aufnahme ließen sich nicht für das Zielformat "
               "umrechnen.";
    }
    return "Die Aufnahme konnte nicht umgewandelt werden; es wurde nichts veröffentlicht.";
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

// The whole percent of the recording that `seconds` of output stand for.
int percent_of(double seconds, double duration) {
    const double percent = std::trunc(seconds / duration * 100.0);
    return int(std::clamp(percent, 0.0, 100.0));
}

// FFmpeg reports its progress twice a second while it works; one that has said nothing for
// this long waits for something that will not come (an input that never delivers).
constexpr std::chrono::minutes FFMPEG_SILENCE_LIMIT(10);

} // namespace

// A build without the encoders would otherwise fail every file with a bare exit code. Checked
// once per program and process, and not at all where an earlier run kept the answer.
void _verify_encoders(const QString& ffmpeg_path, std::stop_token stop) {
    static std::mutex mutex;
    static QSet<QByteArray> verified;
    std::scoped_lock lock(mutex);
    const Json program = checked_program(ffmpeg_path);
    const QByteArray key = QByteArray::fromStdString(program.dump());
    if (verified.contains(key) || checked_before(program)) {
        verified.insert(key);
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
    verified.insert(key);
}

void keep_encoder_check(const QString& ffmpeg_path) {
    const Json program = checked_program(ffmpeg_path);
    if (!checked_before(program)) {
        remember_checked(program);
    }
}

QString cancelled_text(const QString& input_path) {
    return QString("Konvertierung abgebrochen: %1").arg(file_name_of(input_path));
}

QString absolute_native(const QString& path) {
    return platform::unambiguous_path(path);
}

QStringList decoding_arguments(const QString& ffmpeg_path, const RecordingInput& input,
                               int threads) {
    QStringList command{ffmpeg_path};
    for (const InputFile& file : input) {
        command << file.options << "-i"
                << (file.through_standard_input ? QString("pipe:0") : absolute_native(file.path));
    }
    return command << "-vn"
                   << "-threads" << QString::number(threads > 0 ? threads : 0);
}

QStringList filter_arguments(const RecordingInput& input, const QString& filter) {
    if (input.size() <= 1) {
        return filter.isEmpty() ? QStringList{} : QStringList{"-af", filter};
    }
    QString graph;
    for (qsizetype part = 0; part < input.size(); ++part) {
        graph += QString("[%1:a:0]").arg(part);
    }
    graph += QString("concat=n=%1:v=0:a=1").arg(input.size());
    if (!filter.isEmpty()) {
        graph += ',' + filter;
    }
    return {"-filter_complex", graph + "[joined]", "-map", "[joined]"};
}

QString _ffmpeg_failure_text(int exit_code, const QString& input_name, const QString& reason) {
    QString message = QString("FFmpeg-Fehler (Code %1) bei: %2 – %3")
                          .arg(exit_code)
                          .arg(input_name, explanation_of(exit_code, reason));
    if (!reason.isEmpty()) {
        message += " (" + reason + ")";
    }
    return message;
}

void run_ffmpeg_piped(const QStringList& command, const RecordingInput& input, std::stop_token stop,
                      const OutputHandler& on_output, const LineHandler& on_line) {
    const QString& input_path = input.front().path;
    QProcess process;
    process.setReadChannel(QProcess::StandardOutput);
    const auto reads_standard_input =
        std::find_if(input.begin(), input.end(),
                     [](const InputFile& file) { return file.through_standard_input; });
    start_child(process, command,
                reads_standard_input == input.end() ? QString() : reads_standard_input->path);

    FfmpegReport report;
    LineSplitter messages([&](const QByteArray& line) {
        report.add(line);
        if (on_line) {
            on_line(QString::fromUtf8(line));
        }
    });
    const auto read_both = [&] {
        on_output(process.readAllStandardOutput());
        messages.feed(process.readAllStandardError());
    };
    // The wait wakes for whatever arrives on standard output (Qt keeps what arrives on
    // standard error meanwhile), and at least once per reporting period to look at the stop
    // request and at how long FFmpeg has been silent.
    QElapsedTimer silent;
    silent.start();
    try {
        while (true) {
            const bool woken_by_output = process.waitForReadyRead(PROGRESS_PERIOD_MS);
            if (woken_by_output) {
                read_both();
                silent.restart();
            }
            if (stop.stop_requested()) {
                throw Cancelled(input_path);
            }
            if (!woken_by_output && process.state() == QProcess::NotRunning) {
                break;
            }
            if (silent.hasExpired(std::chrono::milliseconds(FFMPEG_SILENCE_LIMIT).count())) {
                throw Error(
                    QString("FFmpeg hat %1 Minuten lang keinen Fortschritt gemeldet und wurde "
                            "beendet: %2. Die Datei lässt sich so nicht lesen; ist sie eine "
                            "echte WAV-Aufnahme?")
                        .arg(FFMPEG_SILENCE_LIMIT.count())
                        .arg(file_name_of(input_path)));
            }
        }
        // Whatever came after the last wake is kept by Qt until it is read here.
        read_both();
    } catch (...) {
        // A stop, the silence limit or a handler that cannot take what came.
        end_child(process);
        throw;
    }
    messages.finish();

    const int exit_code = exit_code_of(process);
    // FFmpeg speaks English; what it means for the file comes first, in German.
    if (exit_code != 0) {
        throw Error(_ffmpeg_failure_text(exit_code, file_name_of(input_path), report.reason()));
    }
    if (report.output_incomplete()) {
        QString message = QString("FFmpeg konnte die Ausgabe nicht vollständig schreiben bei: %1")
                              .arg(file_name_of(input_path));
        if (const QString reason = report.reason(); !reason.isEmpty()) {
            const QString german = system_reason_in(reason);
            message += " – " + (german.isEmpty() ? reason : german + " (" + reason + ")");
        }
        throw Error(message);
    }
}

double run_ffmpeg(const QStringList& command, const RecordingInput& input, double duration,
                  const PercentCallback& progress_callback, std::stop_token stop,
                  const LineHandler& on_line) {
    double written = 0.0;
    LineSplitter progress([&](const QByteArray& line) {
        const std::optional<double> seconds = _progress_seconds(QString::fromLatin1(line));
        if (!seconds) {
            return;
        }
        written = std::max(written, *seconds);
        if (progress_callback) {
            progress_callback(percent_of(*seconds, duration));
        }
    });
    run_ffmpeg_piped(
        QStringList{command.first()} + progress_arguments() + command.mid(1), input,
        std::move(stop), [&progress](const QByteArray& bytes) { progress.feed(bytes); }, on_line);
    progress.finish();
    return written;
}

QStringList _build_ffmpeg_cmd(const QString& ffmpeg_path, const RecordingInput& input,
                              const QString& output_path, const AudioSettings& audio_settings,
                              int threads, const Shaping& shaping) {
    QStringList cmd = decoding_arguments(ffmpeg_path, input, threads);
    cmd << "-map_metadata"
        << "-1" << codec_arguments(audio_settings) << filter_arguments(input, shaping.filter);
    const QString& sample_rate = audio_settings.sample_rate;
    if (sample_rate != "Original") {
        cmd << "-ar" << sample_rate;
    } else if (shaping.sample_rate > 0) {
        cmd << "-ar" << QString::number(shaping.sample_rate);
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

bool rate_needs_choosing(const AudioSettings& audio) {
    return audio.output_format == "ogg" && audio.encoding_mode != "VBR" &&
           audio.sample_rate == "Original";
}

OutputShape output_shape(const AudioSettings& audio, const AudioFormat& input) {
    OutputShape shape{input.sample_rate, input.channels, {}};
    const bool mp3 = audio.output_format == "mp3";
    // A rate the settings name replaces the input's; FFmpeg refuses a hand-edited word itself.
    if (const int chosen = audio.sample_rate.toInt(); chosen > 0) {
        shape.sample_rate = chosen;
    } else if ((mp3 && audio.sample_rate == "Original") || rate_needs_choosing(audio)) {
        shape.sample_rate = nearest_limited_rate(input.sample_rate);
    }
    QStringList steps;
    if (input.channels > 2 && !input.channels_assigned) {
        // Never guessed at: a guessed surround layout's downmix drops channels.
        const QList<int> chosen = processing::parse_channel_choice(
            audio.channel_choices.value(input.channels), input.channels);
        shape.channels = processing::mixed_channel_count(audio.channels, int(chosen.size()));
        steps << processing::channel_mix_filter(input.channels, chosen, shape.channels);
        shape.note = processing::channel_mix_note(input.channels, chosen);
    } else if (audio.channels == "Mono" || audio.channels == "Stereo") {
        shape.channels = audio.channels == "Mono" ? 1 : 2;
    } else if (input.channels > most_channels(audio.output_format)) {
        shape.channels = 2;
    }
    const bool rate_changes = shape.sample_rate > 0 && shape.sample_rate != input.sample_rate;
    const bool layout_changes = shape.channels > 0 && shape.channels != input.channels;
    // A rate change names the layout as well: with the layout left open, FFmpeg 5 cannot
    // settle it across the resamplers of the limiter and fails the file.
    if ((rate_changes || layout_changes) && (steps.isEmpty() || rate_changes)) {
        QStringList format;
        if (rate_changes) {
            format << QString("sample_rates=%1").arg(shape.sample_rate);
        }
        if (const QString layout = layout_name(shape.channels, input); !layout.isEmpty()) {
            format << "channel_layouts=" + layout;
        }
        steps << "aformat=" + format.join(':');
    }
    shape.filter = steps.join(',');
    return shape;
}

bool is_lossy_format(const QString& output_format) {
    return output_format == "mp3" || output_format == "ogg";
}

double encoder_headroom(const QString& output_format) {
    return is_lossy_format(output_format) ? LOSSY_HEADROOM_DB : LOSSLESS_HEADROOM_DB;
}

AudioFormat probe_audio_format(const QString& file_path, const QString& ffprobe_path,
                               std::stop_token stop) {
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    start_child(process, {ffprobe_path, "-v", "error", "-select_streams", "a:0", "-show_entries",
                          "stream=sample_rate,channels,channel_layout", "-of",
                          "default=noprint_wrappers=1", absolute_native(file_path)});
    if (wait_for_child(process, std::move(stop), PROBE_LIMIT) == ChildWait::timed_out) {
        throw Error(QString("Das Format von %1 ließ sich nicht ermitteln: FFprobe hat nach %2 s "
                            "nicht geantwortet.")
                        .arg(file_name_of(file_path))
                        .arg(PROBE_LIMIT.count()));
    }
    AudioFormat format;
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split('\n')) {
        const QString value = line.section('=', 1).trimmed();
        if (line.startsWith("sample_rate=")) {
            format.sample_rate = value.toInt();
        } else if (line.startsWith("channels=")) {
            format.channels = value.toInt();
        } else if (line.startsWith("channel_layout=")) {
            format.layout = value;
        }
    }
    // FFprobe names a layout it only guessed as it names a known one; "unknown" or nothing
    // at all is a multitrack's.
    format.channels_assigned =
        format.channels <= 2 || !(format.layout.isEmpty() || format.layout == "unknown");
    if (format.channels <= 2) {
        format.layout.clear();
    }
    return format;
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
    _verify_encoders(tools.ffmpeg, std::move(stop));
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
    const std::optional<double> seconds = _progress_seconds(line);
    return seconds ? std::optional<int>(percent_of(*seconds, duration)) : std::nullopt;
}

std::optional<double> _progress_seconds(const QString& line) {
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
    return seconds;
}

} // namespace wavrel::converter
