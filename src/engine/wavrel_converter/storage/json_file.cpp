#include "wavrel_converter/storage/json_file.h"

#include "wavrel_converter/common/error.h"
#include "wavrel_converter/platform/file_rename.h"
#include "wavrel_converter/platform/file_sync.h"
#include "wavrel_converter/platform/regular_file.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <cerrno>
#include <chrono>
#include <thread>

namespace wavrel::json_file {

namespace {

// A save holds the lock for well under a second; a lock older than this whose owner still
// runs belongs to a program that hangs. Waiting longer than that lets such a lock be taken
// over before giving up.
constexpr int STALE_LOCK_MS = 20000;
constexpr int LOCK_WAIT_MS = 30000;
// Between two tries for a lock another save holds. Qt's own wait doubles its pause up to
// several seconds, so a save queued behind a few others slept on while the lock lay free
// and, with many programs saving at once, could give up though the lock was free most of
// the time.
constexpr std::chrono::milliseconds LOCK_RETRY_PAUSE{25};

QString save_failure(const QString& path, const QString& reason) {
    return QString("Die Datei %1 konnte nicht gespeichert werden: %2")
        .arg(QDir::toNativeSeparators(path), reason);
}

QString not_regular_reason(const QFileInfo& info) {
    return info.isDir() ? QString("Dort liegt ein Ordner.")
                        : QString("Dort liegt keine gewöhnliche Datei, sondern etwa eine Pipe "
                                  "oder ein Gerät; sie bleibt unverändert.");
}

// A full disk first shows as a short write without an error; writing the rest then fails
// with the system's reason, which the caller's message needs.
bool write_all(QFileDevice& file, QByteArrayView content) {
    qint64 written = 0;
    while (written < content.size()) {
        const qint64 count = file.write(content.constData() + written, content.size() - written);
        if (count <= 0) {
            return false;
        }
        written += count;
    }
    return true;
}

// Empty when the written data reached the disk; a network file system may report a lost
// write only here.
QString sync_to_disk(QFileDevice& file) {
    const std::error_code error = platform::sync_to_disk(file);
    return error ? system_reason(error) : QString();
}

QString lock_failure(const QLockFile& lock, int error) {
    switch (lock.error()) {
    case QLockFile::LockFailedError:
        return QString("Ein anderer laufender wavrel Converter oder wavrel-cli hält die Sperrdatei "
                       "%1 seit über %2 Sekunden. Bitte später erneut versuchen.")
            .arg(QDir::toNativeSeparators(lock.fileName()))
            .arg(LOCK_WAIT_MS / 1000);
    case QLockFile::PermissionError:
        return system_reason(EACCES);
    default:
        // QLockFile tells a failed write of its lock file (a full disk) only as an unknown
        // error; the system's reason is still in errno.
        return error != 0 ? system_reason(error)
                          : QString("Die Sperrdatei %1 konnte nicht angelegt werden.")
                                .arg(QDir::toNativeSeparators(lock.fileName()));
    }
}

} // namespace

BytesRead read_bytes(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) {
        return {};
    }
    if (!info.isFile()) {
        return {Found::NotRegular, {}};
    }
    QFile file;
    if (info.size() > MAX_FILE_SIZE || !platform::open_regular(file, path)) {
        return {Found::Unreadable, {}};
    }
    QByteArray content = file.read(MAX_FILE_SIZE + 1);
    if (file.error() != QFileDevice::NoError || content.size() > MAX_FILE_SIZE) {
        return {Found::Unreadable, {}};
    }
    return {Found::Document, std::move(content)};
}

ReadResult read(const QString& path, std::stop_token stop) {
    const BytesRead bytes = read_bytes(path);
    if (bytes.found != Found::Document) {
        return {bytes.found, Json()};
    }
    std::optional<Json> document = parse_json(bytes.content, std::move(stop));
    if (!document) {
        return {Found::Unreadable, Json()};
    }
    return {Found::Document, std::move(*document)};
}

void write(const QString& path, const Json& document) {
    write_bytes(path, {written_json(document)});
}

void write_bytes(const QString& path, std::initializer_list<QByteArrayView> pieces) {
    const QFileInfo existing(path);
    if (existing.exists() && !existing.isFile()) {
        throw Error(save_failure(path, not_regular_reason(existing)));
    }
    // A new file beside the old one takes its place in one step once it is whole on the
    // disk; until then, and after any failure, the old one stays as it was. (QTemporaryFile
    // keeps its file open after close(), which Windows would not let be renamed.)
    QFile file(QString("%1.%2.tmp").arg(path).arg(QRandomGenerator::global()->generate64(), 0, 36));
    // QFile::remove() leaves a file whose last write failed in close(), as on a full disk.
    auto remove_new_file = qScopeGuard([&file] {
        file.close();
        QFile::remove(file.fileName());
    });
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        throw Error(save_failure(path, file_reason(file, errno)));
    }
    for (const QByteArrayView piece : pieces) {
        if (!write_all(file, piece)) {
            throw Error(save_failure(path, file_reason(file, errno)));
        }
    }
    if (!file.flush()) {
        throw Error(save_failure(path, file_reason(file, errno)));
    }
    if (const QString reason = sync_to_disk(file); !reason.isEmpty()) {
        throw Error(save_failure(path, reason));
    }
    file.close();
    if (const std::error_code error = platform::rename_file(file.fileName(), path, true)) {
        throw Error(save_failure(path, system_reason(error)));
    }
    remove_new_file.dismiss();
}

QString dated_path(const QString& path, const QString& word) {
    const QString stem =
        QString("%1.%2-%3")
            .arg(path, word, QDateTime::currentDateTime().toString("yyyy-MM-dd-HHmmss"));
    QString target = stem;
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n) {
        target = stem + "-" + QString::number(n);
    }
    return target;
}

QString set_aside_unreadable(const QString& path) {
    const QString target = dated_path(path, "unlesbar");
    QFile file(path);
    if (!file.rename(target)) {
        throw Error(QString("Die unlesbare Datei %1 konnte nicht nach %2 verschoben werden: %3")
                        .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(target),
                             file_reason(file, errno)));
    }
    return target;
}

void locked(const QString& path, const std::function<void()>& change) {
    QLockFile lock(path + ".lock");
    lock.setStaleLockTime(STALE_LOCK_MS);
    const QDeadlineTimer deadline(LOCK_WAIT_MS);
    errno = 0;
    while (!lock.tryLock(0)) {
        if (lock.error() != QLockFile::LockFailedError || deadline.hasExpired()) {
            throw Error(save_failure(path, lock_failure(lock, errno)));
        }
        std::this_thread::sleep_for(LOCK_RETRY_PAUSE);
        errno = 0;
    }
    change();
}

} // namespace wavrel::json_file
