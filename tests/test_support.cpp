/*
 * Makes the recordings, covers, disks, keys and home folders that tests work on, and reads files
 * back with outside programs. Helpers that call ffmpeg, ffprobe, python or minisign go through
 * run_tool, which turns a failing exit code into std::runtime_error, so a test stops at the tool
 * that failed. SmallDisk instead stores a reason text, and a test has to ask mounted() before it
 * uses the folder. The home helpers change the environment of the whole process and do not restore
 * it.
 */
#include "test_support.h"

#include "recorder_wav.h"

#include "wavrel_converter/common/error.h"

#include "wavrel_converter/platform/program_paths.h"

#include "system/test_system.h"
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryFile>
#include <QTest>

#include <QDataStream>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <thread>

namespace wavrel::test {

QString run_tool(const QString& program, const QStringList& arguments) {
    // FFmpeg's programs are the ones the program under test runs; the others are the
    // machine's.
    const system::ToolResult result = program == "ffmpeg" || program == "ffprobe"
                                          ? system::run_and_wait(program, arguments)
                                          : system::run_machine_tool(program, arguments);
    // The exception carries the whole command line and the tool's error output, so a failed test
    // shows the cause without a second run.
    if (result.exit_code != 0) {
        throw std::runtime_error(
            QString("%1 %2 failed: %3")
                .arg(program, arguments.join(' '), QString::fromUtf8(result.err))
                .toStdString());
    }
    return QString::fromUtf8(result.out);
}

// The sine source is mono; -ac spreads it, so with two channels both carry the same 440 Hz tone.
void make_wav(const QString& path, double seconds, int sample_rate, int channels) {
    run_tool(
        "ffmpeg",
        {"-v", "error", "-y", "-f", "lavfi", "-i",
         QString("sine=frequency=440:sample_rate=%1:duration=%2").arg(sample_rate).arg(seconds),
         "-ac", QString::number(channels), "-c:a", "pcm_s16le", path});
}

// Without -write_bext the muxer leaves out the bext chunk and the time reference with it. A 10 s
// part has 441000 samples, so a part that follows one at 1000 needs 442000.
void make_timed_part(const QString& path, double seconds, qint64 time_reference) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    run_tool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                        QString("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds),
                        "-ac", "2", "-c:a", "pcm_s16le", "-write_bext", "1", "-metadata",
                        QString("time_reference=%1").arg(time_reference), path});
}

// The list decides the channel count: {440, 880} gives a stereo file with 440 Hz in the first
// channel and 880 Hz in the second.
void make_desk_wav(const QString& path, const QList<int>& frequencies, double seconds) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    write_recorder_wav(path, {.channels = int(frequencies.size()),
                              .seconds = seconds,
                              .amplitude = 0.5,
                              .tones = frequencies});
}

// The outer index is the channel: levels[1][0] is how loud the first frequency is in the second
// channel. A file that decodes to nothing throws, since an empty result would look like silence.
QList<QList<double>> tone_levels(const QString& path, const QList<int>& frequencies) {
    const DecodedAudio audio = decode_audio(path);
    if (audio.channels <= 0 || audio.frames() == 0) {
        throw std::runtime_error("could not decode " + path.toStdString());
    }
    QList<QList<double>> levels;
    for (int channel = 0; channel < audio.channels; ++channel) {
        QList<double> channel_levels;
        for (const int frequency : frequencies) {
            channel_levels << tone_amplitude(audio, channel, frequency);
        }
        levels << channel_levels;
    }
    return levels;
}

// The script upper-cases the keys, so "Title" and "TITLE" end up in one list, and takes the Ogg
// picture field out of the comments, so it shows up as pictures alone. Picture bytes travel as
// base64 because JSON holds text.
VorbisTags read_vorbis_tags(const QString& path) {
    // FLAC keeps pictures in blocks of their own, Ogg Vorbis in METADATA_BLOCK_PICTURE.
    static const QString script = R"(
import base64, json, sys
from mutagen import File
from mutagen.flac import Picture
audio = File(sys.argv[1])
comments = {}
for key, value in audio.tags or []:
    comments.setdefault(key.upper(), []).append(value)
pictures = getattr(audio, "pictures", None)
if pictures is None:
    pictures = [Picture(base64.b64decode(v)) for v in comments.pop("METADATA_BLOCK_PICTURE", [])]
print(json.dumps({"format": type(audio).__name__, "comments": comments, "pictures": [
    {"type": int(p.type), "mime": p.mime, "desc": p.desc,
     "data": base64.b64encode(p.data).decode()} for p in pictures]}))
)";
    // The system's Python, which the Debian package extends; a Python of a version manager
    // may come first on the search path without it.
    const QString python =
        QFileInfo::exists("/usr/bin/python3") ? QString("/usr/bin/python3") : QString("python3");
    // Output that is not JSON would give an empty object here, and so empty tags rather than an
    // exception; a script that fails is caught earlier by its exit code.
    const QJsonObject read =
        QJsonDocument::fromJson(run_tool(python, {"-c", script, path}).toUtf8()).object();
    VorbisTags tags;
    const QJsonObject comments = read.value("comments").toObject();
    for (auto field = comments.begin(); field != comments.end(); ++field) {
        for (const QJsonValue& value : field.value().toArray()) {
            tags.comments[field.key()] << value.toString();
        }
    }
    for (const QJsonValue& value : read.value("pictures").toArray()) {
        const QJsonObject picture = value.toObject();
        tags.pictures.append({picture.value("type").toInt(), picture.value("mime").toString(),
                              picture.value("desc").toString(),
                              QByteArray::fromBase64(picture.value("data").toString().toLatin1())});
    }
    return tags;
}

int ffmpeg_children(const QByteArray& program) {
    return system::children_named(program);
}

// The -of options strip section markers and the key, which leaves the bare value and a line end
// for trimmed() to remove.
QString probe_stream(const QString& path, const QString& field) {
    return run_tool("ffprobe",
                    {"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=" + field,
                     "-of", "default=noprint_wrappers=1:nokey=1", path})
        .trimmed();
}

void wait_until_stopped(std::stop_token stop) {
    while (!stop.stop_requested()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Exceptions other than Error pass through to the caller, so an unexpected failure is not mistaken
// for an empty text.
QString error_text(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& error) {
        return error.text();
    }
    return {};
}

// An empty file still has a hash of 32 bytes, so an empty result means the file could not be
// opened. Two missing files compare as equal.
QByteArray file_hash(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly)
               ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
               : QByteArray();
}

// The kind doubles as the file name, such as large.png. "missing" matches none of the branches, so
// its path is returned with nothing made there.
QString make_unusable_cover(const QString& folder, const QString& kind) {
    if (kind == "device") {
        return system::endless_device();
    }
    const QString path = QDir(folder).filePath(kind + ".png");
    if (kind == "pipe" && !system::make_fifo(path)) {
        throw std::runtime_error("could not make a FIFO");
    }
    if (kind == "large" || kind == "text") {
        QFile file(path);
        // The size is 20971521 bytes, one more than 20 * 1024 * 1024; resize() sets that length
        // without writing the content.
        const bool made =
            file.open(QIODevice::WriteOnly) &&
            (kind == "large" ? file.resize(20 * 1024 * 1024 + 1) : file.write("kein Bild") > 0);
        if (!made) {
            throw std::runtime_error("could not write " + path.toStdString());
        }
    }
    return path;
}

QString make_hanging_recording(const QString& folder, const QString& name) {
    const QDir dir(folder);
    const QString fifo = dir.filePath("hangs.ts");
    // Several playlists in one folder share this FIFO, so one left by an earlier call is kept.
    if (!QFileInfo::exists(fifo) && !system::make_fifo(fifo)) {
        throw std::runtime_error("could not make a FIFO");
    }
    const QString path = dir.filePath(name);
    QFile playlist(path);
    // The segment name is relative and is looked up beside the playlist, which is why both lie in
    // the same folder. The end tag marks the list as complete, so a reader has no reason to load
    // it again.
    const QByteArray text = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nhangs.ts\n"
                            "#EXT-X-ENDLIST\n";
    if (!playlist.open(QIODevice::WriteOnly) || playlist.write(text) != text.size()) {
        throw std::runtime_error("could not write " + path.toStdString());
    }
    return path;
}

QString place_stand_in(const QString& folder, const QString& name, const QByteArray& answer) {
    const QDir dir(folder);
    const QString path = dir.filePath(name + platform::executable_suffix());
    // QFile::copy does not overwrite, so an earlier copy has to go first; a test can then place
    // the same name again with a new answer.
    QFile::remove(path);
    QFile answer_file(dir.filePath(name + ".answer"));
    if (!QFile::copy(WAVREL_STAND_IN_PATH, path) || !answer_file.open(QIODevice::WriteOnly) ||
        answer_file.write(answer) != answer.size()) {
        throw std::runtime_error("could not place a stand-in at " + path.toStdString());
    }
    return path;
}

// The kinds that need nothing but an ordinary file, or no file at all, fall through to the empty
// reason.
QString unusable_cover_missing_reason(const QString& kind) {
    if (kind == "device") {
        return system::endless_device_missing_reason();
    }
    return kind == "pipe" ? system::fifos_missing_reason() : QString();
}

// QTest accepts columns and rows while a test's _data function runs, so call this from there.
void unusable_cover_rows(bool missing) {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("/dev/zero") << "device"
                               << "ist keine gewöhnliche Datei, sondern ein Gerät oder eine Pipe";
    QTest::newRow("FIFO") << "pipe"
                          << "ist keine gewöhnliche Datei, sondern ein Gerät oder eine Pipe";
    QTest::newRow("above 20 MB") << "large"
                                 << "ist größer als 20 MB";
    QTest::newRow("not a picture") << "text"
                                   << "ist kein lesbares Bild";
    if (missing) {
        QTest::newRow("missing") << "missing"
                                 << "wurde nicht gefunden";
    }
}

QStringList files_below(const QString& root) {
    QStringList found;
    const QDir dir(root);
    // Folders are walked but not listed themselves, so an empty one leaves no trace: a.wav and
    // b/c.wav give exactly these two entries. Without QDir::System, FIFOs and device files are
    // left out on Unix.
    for (const QFileInfo& info : dir.entryInfoList(
             QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
        if (info.isDir()) {
            for (const QString& inner : files_below(info.filePath())) {
                found << info.fileName() + "/" + inner;
            }
        } else {
            found << info.fileName();
        }
    }
    return found;
}

void point_home_at(const QString& folder) {
    qputenv("HOME", QFile::encodeName(folder));
    qputenv("USERPROFILE", QFile::encodeName(folder));
    // Windows keeps a user's configuration in %APPDATA%, which points into the real profile.
    qputenv("APPDATA", QFile::encodeName(QDir(folder).filePath("AppData/Roaming")));
}

// The variables keep pointing at the folder after QTemporaryDir has removed it, so the object
// should live as long as anything uses the home folder.
TemporaryHome::TemporaryHome() {
    if (!dir_.isValid()) {
        throw std::runtime_error("cannot create a temporary home folder");
    }
    point_home_at(dir_.path());
}

// An empty reason_ is what counts as mounted. For ext4 the && tries the image first, and a false
// answer leads on to tmpfs, so file_system() tells which one a test really got. The default size
// gives the option "size=1048576".
SmallDisk::SmallDisk(const QString& folder, qint64 bytes, Kind kind)
    : folder_(folder), size_option_(QString("size=%1").arg(bytes)) {
    if (const QString reason = system::mounting_missing_reason(); !reason.isEmpty()) {
        reason_ = reason;
    } else if (kind != Kind::ext4 || !mount_ext4(bytes)) {
        mount_tmpfs();
    }
}

// The image lies outside the folder, in the system's temporary folder.
bool SmallDisk::mount_ext4(qint64 bytes) {
    QTemporaryFile image(QDir::temp().filePath("wavrel-disk-XXXXXX.img"));
    // The image has to outlive this local object, because the mounted file system reads and writes
    // it; the destructor removes it through image_.
    image.setAutoRemove(false);
    if (!image.open() || !image.resize(bytes)) {
        return false;
    }
    image_ = image.fileName();
    // A failure here is an answer, not an error: it leads to tmpfs, so run_tool with its exception
    // does not fit. A program that cannot be started makes waitForFinished return false.
    const auto succeeds = [](const QString& program, const QStringList& arguments) {
        QProcess process;
        process.start(program, arguments);
        return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    };
    // -F lets mkfs.ext4 work on an ordinary file, and -m 0 reserves no blocks, which root could
    // otherwise still write to on a full disk.
    if (succeeds("mkfs.ext4", {"-q", "-F", "-m", "0", image_}) &&
        succeeds("mount", {"-o", "loop", image_, folder_})) {
        file_system_ = "ext4";
        return true;
    }
    QFile::remove(image_);
    // With the name cleared, the destructor treats the object like a plain tmpfs and has no image
    // to remove.
    image_.clear();
    return false;
}

void SmallDisk::mount_tmpfs() {
    reason_ = system::mount_tmpfs(folder_, size_option_);
    if (reason_.isEmpty()) {
        file_system_ = "tmpfs";
    }
}

SmallDisk::~SmallDisk() {
    if (mounted()) {
        // The loop device lets go of the image once the file system is unmounted.
        system::unmount(folder_);
    }
    if (!image_.isEmpty()) {
        QFile::remove(image_);
    }
}

bool SmallDisk::make_read_only() {
    // A tmpfs gets its size option again for the remount; the size of an ext4 disk comes from its
    // image.
    return system::remount_read_only(folder_, file_system_,
                                     file_system_ == "tmpfs" ? size_option_ : QString());
}

// Call this only when mounted() is true: otherwise the folder lies on the machine's own disk, and
// the loop would fill that one.
void SmallDisk::fill(const QString& name, qint64 room) {
    QFile filler(QDir(folder_).filePath(name));
    // Unbuffered writes reach the file system at once, so a full disk shows in the result of
    // write() and not at a later flush.
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        throw std::runtime_error("cannot create the filler file");
    }
    const QByteArray block(4096, 'x');
    // A block written in part still counts as progress; the loop ends at the first write that
    // stores nothing. A room of 8192 then takes two blocks off the end again.
    while (filler.write(block) > 0) {
    }
    filler.resize(filler.size() - room);
}

namespace {
QByteArray read_all(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot read " + path.toStdString());
    }
    return file.readAll();
}
} // namespace

MinisignKey make_minisign_key(const QString& folder, const QString& name) {
    const QDir dir(folder);
    const QString public_path = dir.filePath(name + ".pub");
    const QString secret_path = dir.filePath(name + ".key");
    run_tool("minisign", {"-G", "-W", "-p", public_path, "-s", secret_path});
    // The first line of the .pub file is a comment. value(1) gives an empty key for a shorter file
    // where operator[] would read out of range.
    const QList<QByteArray> lines = read_all(public_path).split('\n');
    return {secret_path, QString::fromLatin1(lines.value(1).trimmed())};
}

QByteArray minisign_sign(const QString& file, const MinisignKey& key, bool legacy,
                         const QString& trusted_comment) {
    // The separate suffix lets both forms lie beside one file: a.zip.minisig and
    // a.zip.legacy.minisig.
    const QString signature_path = file + (legacy ? ".legacy.minisig" : ".minisig");
    QStringList arguments{"-S", "-s", key.secret_key_path, "-m", file, "-x", signature_path};
    if (legacy) {
        arguments << "-l";
    }
    if (!trusted_comment.isEmpty()) {
        arguments << "-t" << trusted_comment;
    }
    run_tool("minisign", arguments);
    return read_all(signature_path);
}

RemovedWithRm::~RemovedWithRm() {
    // run_tool would throw on a failing exit code, and an exception that leaves a destructor ends
    // the program, so the result is dropped. The "--" keeps a root that begins with a dash from
    // being read as an option.
    system::run_machine_tool("rm", {"-rf", "--", root});
}

} // namespace wavrel::test
