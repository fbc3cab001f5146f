#include "pending_output.h"

#include "error.h"
#include "folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace wavrel::converter {

namespace {

const QString TEMPORARY_MARK = ".wavrel-tmp-";
constexpr int RANDOM_LENGTH = 8;

QString random_text() {
    static const char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    QString text;
    for (int i = 0; i < RANDOM_LENGTH; ++i) {
        text += QChar(alphabet[QRandomGenerator::global()->bounded(36)]);
    }
    return text;
}

QString temporary_path_for(const QString& final_path) {
    const QFileInfo info(final_path);
    return info.dir().filePath('.' + info.completeBaseName() + TEMPORARY_MARK + random_text() +
                               '.' + info.suffix());
}

QString publish_failure_text(const QString& final_path, const QString& reason) {
    return QString("Ausgabedatei konnte nicht gespeichert werden: %1 (%2)")
        .arg(QFileInfo(final_path).fileName(), reason);
}

#ifdef Q_OS_UNIX
// rename() that never replaces: atomic where the file system offers it, else through a
// hard link, and on file systems with neither (network shares, some USB sticks) after a
// look. Sets errno to EEXIST when the target is there.
bool rename_without_replacing(const QByteArray& from, const QByteArray& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return false;
    }
#endif
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return true;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) {
        return false;
    }
    if (::access(to.constData(), F_OK) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.constData(), to.constData()) == 0;
}
#endif

// Whether a file name is one that PendingOutput gives its temporary files.
bool _is_temporary_output_name(const QString& file_name) {
    static const QRegularExpression pattern(QString(R"(^\..*%1[0-9a-z]{%2}\.[^.]*$)")
                                                .arg(QRegularExpression::escape(TEMPORARY_MARK))
                                                .arg(RANDOM_LENGTH));
    return pattern.match(file_name).hasMatch();
}

// Only regular files with the exact name pattern: a link or anything else that merely
// looks like one stays.
void remove_stale_temporaries(const QString& folder) {
    const QFileInfoList candidates =
        QDir(folder).entryInfoList({'*' + TEMPORARY_MARK + '*'}, QDir::Files | QDir::Hidden);
    for (const QFileInfo& candidate : candidates) {
        if (!candidate.isSymLink() && candidate.isFile() &&
            _is_temporary_output_name(candidate.fileName())) {
            QFile::remove(candidate.filePath());
        }
    }
}

} // namespace

QString existing_output_text(const QString& final_path) {
    return QString("Ausgabedatei existiert bereits und wird nicht überschrieben: %1")
        .arg(QFileInfo(final_path).fileName());
}

PendingOutput::PendingOutput(const QString& final_path)
    : final_(final_path), temporary_(temporary_path_for(final_path)) {}

PendingOutput::~PendingOutput() {
    if (!published_) {
        QFile::remove(temporary_);
    }
}

void PendingOutput::publish(bool replace_existing) {
#ifdef Q_OS_UNIX
    const QByteArray from = QFile::encodeName(temporary_);
    const QByteArray to = QFile::encodeName(final_);
    const bool moved = replace_existing ? ::rename(from.constData(), to.constData()) == 0
                                        : rename_without_replacing(from, to);
    if (!moved) {
        const int error = errno;
        throw Error(error == EEXIST ? existing_output_text(final_)
                                    : publish_failure_text(final_, qt_error_string(error)));
    }
#else
    if (replace_existing && QFile::exists(final_) && !QFile::remove(final_)) {
        throw Error(publish_failure_text(final_, "alte Datei lässt sich nicht ersetzen"));
    }
    QFile temporary(temporary_);
    if (!temporary.rename(final_)) {
        throw Error(QFile::exists(final_) ? existing_output_text(final_)
                                          : publish_failure_text(final_, temporary.errorString()));
    }
#endif
    published_ = true;
}

ExportFolderClaim::ExportFolderClaim(const QString& export_dir, const QStringList& output_folders) {
    try {
        make_folder(export_dir);
    } catch (const Error&) {
        // Nothing to lock or clean then; each file's conversion fails with the reason.
    }
    bool alone = true;
#ifdef Q_OS_UNIX
    // Every run holds a shared lock on the folder while it converts, so a run that cannot
    // lock it for itself alone knows that another one is writing there. Where the file
    // system offers no locks, leftovers are removed all the same.
    descriptor_ =
        ::open(QFile::encodeName(export_dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor_ >= 0 && ::flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
        alone = errno != EWOULDBLOCK;
    }
#endif
    if (alone) {
        QSet<QString> done;
        for (const QString& folder : QStringList{export_dir} + output_folders) {
            const QString key = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
            if (!done.contains(key)) {
                done.insert(key);
                remove_stale_temporaries(folder);
            }
        }
    }
#ifdef Q_OS_UNIX
    if (descriptor_ >= 0) {
        // Turns the exclusive lock into a shared one, or waits for the short clean-up of a
        // run that holds the folder alone.
        ::flock(descriptor_, LOCK_SH);
    }
#endif
}

ExportFolderClaim::~ExportFolderClaim() {
#ifdef Q_OS_UNIX
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
#endif
}

} // namespace wavrel::converter
