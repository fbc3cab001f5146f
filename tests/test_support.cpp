#include "test_support.h"

#include "wavrel_converter/error.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <stdexcept>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>
#endif

namespace wavrel::test {

QString run_tool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        throw std::runtime_error(QString("%1 %2 failed: %3")
                                     .arg(program, arguments.join(' '),
                                          QString::fromUtf8(process.readAllStandardError()))
                                     .toStdString());
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

void make_wav(const QString& path, double seconds, int sample_rate, int channels) {
    run_tool(
        "ffmpeg",
        {"-v", "error", "-y", "-f", "lavfi", "-i",
         QString("sine=frequency=440:sample_rate=%1:duration=%2").arg(sample_rate).arg(seconds),
         "-ac", QString::number(channels), "-c:a", "pcm_s16le", path});
}

QString probe_stream(const QString& path, const QString& field) {
    return run_tool("ffprobe",
                    {"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=" + field,
                     "-of", "default=noprint_wrappers=1:nokey=1", path})
        .trimmed();
}

QString error_text(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& error) {
        return error.text();
    }
    return {};
}

QByteArray file_hash(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly)
               ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
               : QByteArray();
}

QStringList files_below(const QString& root) {
    QStringList found;
    const QDir dir(root);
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

TemporaryHome::TemporaryHome() {
    if (!dir_.isValid()) {
        throw std::runtime_error("cannot create a temporary home folder");
    }
    qputenv("HOME", QFile::encodeName(dir_.path()));
    qputenv("USERPROFILE", QFile::encodeName(dir_.path()));
}

SmallDisk::SmallDisk(const QString& folder, qint64 bytes) : folder_(folder) {
#ifdef Q_OS_LINUX
    if (::geteuid() != 0) {
        why_not_ = "mounting a small tmpfs needs root";
    } else if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0,
                       QString("size=%1").arg(bytes).toLatin1().constData()) != 0) {
        why_not_ = QString("could not mount a tmpfs: %1").arg(std::strerror(errno));
    }
#else
    Q_UNUSED(bytes);
    why_not_ = "mounts a tmpfs, which only Linux has";
#endif
}

SmallDisk::~SmallDisk() {
#ifdef Q_OS_LINUX
    if (mounted()) {
        ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
    }
#endif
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
    const QList<QByteArray> lines = read_all(public_path).split('\n');
    return {secret_path, QString::fromLatin1(lines.value(1).trimmed())};
}

QByteArray minisign_sign(const QString& file, const MinisignKey& key, bool legacy) {
    const QString signature_path = file + (legacy ? ".legacy.minisig" : ".minisig");
    QStringList arguments{"-S", "-s", key.secret_key_path, "-m", file, "-x", signature_path};
    if (legacy) {
        arguments << "-l";
    }
    run_tool("minisign", arguments);
    return read_all(signature_path);
}

} // namespace wavrel::test
