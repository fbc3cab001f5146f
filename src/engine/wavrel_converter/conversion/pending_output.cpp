#include "wavrel_converter/conversion/pending_output.h"

#include "wavrel_converter/common/error.h"
#include "wavrel_converter/platform/file_names.h"
#include "wavrel_converter/platform/file_rename.h"
#include "wavrel_converter/platform/file_sync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTextBoundaryFinder>
#include <cerrno>

namespace wavrel::converter {

namespace {

const QString TEMPORARY_MARK = ".wavrel-tmp-";
const QString LOCK_PREFIX = ".wavrel-run-";
const QString LOCK_SUFFIX = ".lock";
// Long enough that no two runs ever draw the same id.
constexpr int RUN_ID_LENGTH = 12;
const QString RUN_ID_PATTERN = QString("[0-9a-z]{%1}").arg(RUN_ID_LENGTH);

// File names may have 255 bytes on the file systems of Linux and macOS, 255 UTF-16 units on
// Windows.
constexpr qsizetype MAX_NAME_UNITS = 255;

// The longest start of `stem` that takes at most `units`, cut between two characters.
QString stem_within(const QString& stem, qsizetype units) {
    if (platform::name_length(stem) <= units) {
        return stem;
    }
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, stem);
    qsizetype fitting = 0;
    for (qsizetype end = characters.toNextBoundary();
         end > 0 && platform::name_length(stem.left(end)) <= units;
         end = characters.toNextBoundary()) {
        fitting = end;
    }
    return stem.left(fitting);
}

// Drawn from the system's source each time, so that a forked process never repeats it.
QString new_run_id() {
    static const char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    QString id;
    for (int i = 0; i < RUN_ID_LENGTH; ++i) {
        id += QChar(alphabet[QRandomGenerator::system()->bounded(36)]);
    }
    return id;
}

QString lock_name(const QString& run_id) {
    return LOCK_PREFIX + run_id + LOCK_SUFFIX;
}

QString publish_failure_text(const QString& final_path, const QString& reason) {
    return QString("Ausgabedatei konnte nicht gespeichert werden: %1 (%2)")
        .arg(QFileInfo(final_path).fileName(), reason);
}

// The temporary file's size on the disk, after its data reached the disk. A network file
// system may report a lost write only when asked to sync.
qint64 synced_size(const QString& temporary, const QString& final_path) {
    QFile file(temporary);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Error(publish_failure_text(final_path, file_reason(file, errno)));
    }
    if (const std::error_code error = platform::sync_to_disk(file)) {
        throw Error(publish_failure_text(final_path, system_reason(error)));
    }
    return file.size();
}

// Removes the regular files among run_id's temporaries in `folder`; a link or anything else
// that merely looks like one stays.
void remove_temporaries_of(const QDir& folder, const QString& run_id) {
    const QRegularExpression name(QString(R"(^\..*%1%2-[0-9]+\.[^.]*$)")
                                      .arg(QRegularExpression::escape(TEMPORARY_MARK), run_id));
    const QFileInfoList candidates = folder.entryInfoList(
        {'*' + TEMPORARY_MARK + run_id + "-*"}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& candidate : candidates) {
        if (!candidate.isSymLink() && candidate.isFile() &&
            name.match(candidate.fileName()).hasMatch()) {
            QFile::remove(candidate.filePath());
        }
    }
}

void remove_abandoned_temporaries_in(const QString& folder) {
    static const QRegularExpression lock_pattern(QString("^%1(%2)%3$")
                                                     .arg(QRegularExpression::escape(LOCK_PREFIX),
                                                          RUN_ID_PATTERN,
                                                          QRegularExpression::escape(LOCK_SUFFIX)));
    const QDir dir(folder);
    const QFileInfoList locks =
        dir.entryInfoList({LOCK_PREFIX + '*' + LOCK_SUFFIX}, QDir::Files | QDir::Hidden);
    for (const QFileInfo& lock_file : locks) {
        const QRegularExpressionMatch run = lock_pattern.match(lock_file.fileName());
        if (lock_file.isSymLink() || !run.hasMatch()) {
            continue;
        }
        // Taking the lock succeeds only when its owner is gone: a living one, even on another
        // computer or in this process, keeps it. A run may last for hours, so the lock's age
        // says nothing.
        QLockFile lock(lock_file.filePath());
        lock.setStaleLockTime(0);
        if (lock.tryLock(0)) {
            remove_temporaries_of(dir, run.captured(1));
        } // leaving the scope removes the lock file
    }
}

} // namespace

QString existing_output_text(const QString& final_path) {
    return QString("Ausgabedatei existiert bereits und wird nicht überschrieben: %1")
        .arg(QFileInfo(final_path).fileName());
}

OutputRun::OutputRun() : id_(new_run_id()) {}

OutputRun::~OutputRun() = default;

QString OutputRun::temporary_path_for(const QString& final_path) {
    const QFileInfo info(final_path);
    std::scoped_lock lock(mutex_);
    hold_lock_in(info.absolutePath());
    const QString run_part = TEMPORARY_MARK + id_ + '-' + QString::number(++temporaries_);
    const QString tail = run_part + '.' + info.suffix();
    const QString stem =
        stem_within(info.completeBaseName(), MAX_NAME_UNITS - platform::name_length('.' + tail));
    return info.dir().filePath('.' + stem + tail);
}

// A lock that cannot be made (a full disk, a folder without write access) leaves the run's
// temporaries there without a lock: no other run removes them then, and the conversion tells
// what went wrong with the folder.
void OutputRun::hold_lock_in(const QString& folder) {
    const QString key = QDir::cleanPath(folder);
    if (locks_.count(key) != 0) {
        return;
    }
    auto lock = std::make_unique<QLockFile>(QDir(key).filePath(lock_name(id_)));
    if (lock->tryLock(0)) {
        locks_.emplace(key, std::move(lock));
    }
}

PendingOutput::PendingOutput(const QString& final_path, OutputRun& run)
    : final_(final_path), temporary_(run.temporary_path_for(final_path)) {}

PendingOutput::~PendingOutput() {
    if (!published_) {
        QFile::remove(temporary_);
    }
}

void PendingOutput::publish(bool replace_existing, std::optional<qint64> written_size) {
    const qint64 size = synced_size(temporary_, final_);
    if (written_size && size != *written_size) {
        throw Error(publish_failure_text(
            final_, QString("unvollständig, nur %1 von %2 Bytes stehen auf dem Datenträger")
                        .arg(size)
                        .arg(*written_size)));
    }
    if (const std::error_code error = platform::rename_file(temporary_, final_, replace_existing)) {
        throw Error(error == std::errc::file_exists
                        ? existing_output_text(final_)
                        : publish_failure_text(final_, system_reason(error)));
    }
    published_ = true;
}

void remove_abandoned_temporaries(const QStringList& folders) {
    QSet<QString> done;
    for (const QString& folder : folders) {
        const QString key = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
        if (!done.contains(key)) {
            done.insert(key);
            remove_abandoned_temporaries_in(key);
        }
    }
}

} // namespace wavrel::converter
