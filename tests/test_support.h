#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <stop_token>

namespace wavrel::test {

// Writes a WAV file with a sine tone, made by the real ffmpeg.
void make_wav(const QString& path, double seconds = 1.0, int sample_rate = 44100, int channels = 2);

// Writes a part of a recording as recorders with a clock write them, with the real ffmpeg:
// `seconds` of sine at 44.1 kHz, stereo, with a broadcast extension (bext) whose time
// reference is `time_reference` samples after midnight. A part that continues another starts
// where that one ends: its time reference plus its samples.
void make_timed_part(const QString& path, double seconds, qint64 time_reference);

// Writes a WAV file as a mixing desk records its multitrack: 16-bit PCM at 48 kHz in a plain
// format chunk (tag 1), which names no channel positions, one channel per frequency, each a
// sine of that frequency at half of full scale.
void make_desk_wav(const QString& path, const QList<int>& frequencies, double seconds = 1.0);

// The amplitude (1.0 = full scale) of each of `frequencies` in each channel of the audio file
// at `path`, decoded by the real ffmpeg: [channel][frequency]. Measured on the half second
// from 0.25 s, so a frequency of an even number of Hz fills it with whole periods and the
// other tones leave nothing in its measure.
QList<QList<double>> tone_levels(const QString& path, const QList<int>& frequencies);

// Runs a program to its end and answers its standard output; fails the test when it
// cannot be started or exits with an error.
QString run_tool(const QString& program, const QStringList& arguments);

// One stream field of the first audio stream, as ffprobe tells it ("codec_name", ...).
QString probe_stream(const QString& path, const QString& field);

// A picture of a FLAC or Ogg Vorbis file as mutagen reads it.
struct VorbisPicture {
    int type = -1; // 3 is the front cover
    QString mime_type;
    QString description;
    QByteArray data;
};

// The Vorbis comments (field names in capitals, each with its values) and pictures of a FLAC
// or Ogg Vorbis file, read by mutagen through python3: a reader independent of TagLib. Fails
// the test when python3 or mutagen is missing (scripts/install-deps installs both).
struct VorbisTags {
    QMap<QString, QStringList> comments;
    QList<VorbisPicture> pictures;
};
VorbisTags read_vorbis_tags(const QString& path);

// The processes of `program` (ffmpeg, ffprobe) that this test program started and that run.
int ffmpeg_children(const QByteArray& program = "ffmpeg");

// A "recording" on which FFprobe and FFmpeg wait for ever: a playlist named `name` in `folder`
// whose one segment is a FIFO beside it that nobody writes ("hangs.ts", which no folder walk
// for WAV files picks up). Answers the playlist's path.
QString make_hanging_recording(const QString& folder, const QString& name);

// A copy of the stand-in program (tests/stand_in.cpp) in `folder`, named `name` with the
// system's suffix for programs; it answers what `answer` holds (in "<name>.answer") and counts
// its starts in "<name>.calls". Answers the copy's path.
QString place_stand_in(const QString& folder, const QString& name, const QByteArray& answer = {});

// The text of the wavrel::Error that `action` throws; empty when it throws none.
QString error_text(const std::function<void()>& action);

// Blocks a stand-in batch until its run is stopped. It looks at the token every few
// milliseconds instead of sleeping on a condition variable until the stop wakes it: MinGW's
// thread library loses that wake-up now and then, and the run's stop() would wait forever.
void wait_until_stopped(std::stop_token stop);

// The SHA-256 of a file's bytes; empty when it cannot be read.
QByteArray file_hash(const QString& path);

// Makes the file `raw_path` (relative to `root`, "/" between components) with these
// bytes, whatever its name's encoding and however long the whole path. False when the
// system refuses.
bool make_raw_file(const QString& root, const QByteArray& raw_path, const QByteArray& content);

// Removes `root` at the end of its scope with rm, which, unlike QTemporaryDir, removes
// names Qt cannot name and trees deeper than a path may be long.
struct RemovedWithRm {
    QString root;
    ~RemovedWithRm();
};

// Every file below `root`, hidden ones too, as a path relative to it with "/", in name
// order.
QStringList files_below(const QString& root);

// A cover picture of one of the kinds that may not be embedded, made in `folder`: "device"
// (system::endless_device(), which never ends), "pipe" (a FIFO, which blocks whoever opens it),
// "large" (a sparse file just above 20 MB), "text" (a .png that holds text), "missing" (nothing).
QString make_unusable_cover(const QString& folder, const QString& kind);
// Why this system cannot make the cover of `kind`, for a test's QSKIP; empty where it can.
QString unusable_cover_missing_reason(const QString& kind);
// The rows of a test table over the unusable cover kinds: columns "kind" (for
// make_unusable_cover) and "message" (the start of the German refusal after
// "Das Cover-Bild "). With `missing`, also a path at which nothing exists.
void unusable_cover_rows(bool missing);

// Points the home folder (HOME, and USERPROFILE and APPDATA for Windows) at `folder`.
void point_home_at(const QString& folder);

// Points the home folder (HOME, and USERPROFILE for Windows) at a fresh temporary folder
// for the rest of the test process, so the configuration folder, settings.json and
// history.json land there and never in the real home. The configuration folder is fixed
// at its first use: make this before that, for example as a member of the test class.
class TemporaryHome {
public:
    TemporaryHome();
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

// A small disk (1 MB unless told otherwise) mounted on an existing folder for the lifetime of
// the object, hiding what the folder held until then: a disk to fill. A tmpfs, or, when asked,
// an ext4 file system without blocks reserved for root, made in an image file and mounted
// through a loop device, as a USB stick or a disk would be; where no loop device can be had, it
// is a tmpfs after all. Mounting needs root and Linux; where it cannot be done, mounted() is
// false and reason() says why, for the test's QSKIP.
class SmallDisk {
public:
    enum class Kind { tmpfs, ext4 };
    explicit SmallDisk(const QString& folder, qint64 bytes = 1024 * 1024, Kind kind = Kind::tmpfs);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return reason_.isEmpty(); }
    QString reason() const { return reason_; }
    // "ext4" or "tmpfs": what was mounted.
    QString file_system() const { return file_system_; }
    // Makes the mounted file system read-only, keeping what it holds.
    bool make_read_only();
    // Writes a file named `name` into the folder until the disk is full, then gives back
    // `room` bytes of it.
    void fill(const QString& name, qint64 room = 0);

private:
    bool mount_ext4(qint64 bytes);
    void mount_tmpfs();

    QString folder_;
    QString size_option_;
    QString file_system_;
    QString image_; // the ext4 file system's image file
    QString reason_;
};

// A minisign key pair without password, made by the real minisign tool.
struct MinisignKey {
    QString secret_key_path;
    // The base64 text of the public key: the second line of the .pub file.
    QString public_key;
};

// Makes the key pair `name` in `folder`.
MinisignKey make_minisign_key(const QString& folder, const QString& name);

// Signs `file` with the real minisign tool, in the prehashed form ("ED") or, when asked,
// the legacy form ("Ed"), with this trusted comment (minisign's own, a time stamp, when
// empty), and answers the .minisig file's text.
QByteArray minisign_sign(const QString& file, const MinisignKey& key, bool legacy = false,
                         const QString& trusted_comment = {});

} // namespace wavrel::test
