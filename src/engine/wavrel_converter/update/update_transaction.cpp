/*
 * Replaces installed files with staged ones by renames, each old file going to a backup first, and
 * keeps a journal so that an interrupted run can be undone. install_staged writes the journal,
 * moves the files, marks the journal committed and clears up; when a move fails it calls
 * roll_back. At a later start remove_leftover_backups calls recover_work_folder, which reads the
 * journal and either rolls back or merely removes the work folder. Nothing here takes the lock, so
 * the caller must hold it.
 */
#include "wavrel_converter/update/update_transaction.h"

#include "wavrel_converter/common/error.h"
#include "wavrel_converter/common/folder.h"
#include "wavrel_converter/platform/file_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <optional>

namespace wavrel::updater {

namespace {

// Both words are stored on disk and read back by a later start; read_journal refuses a journal
// whose first line is neither of them.
const QString REPLACING = "replacing";
const QString COMMITTED = "committed";

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// exists() follows links and is false for a dangling one, so the link itself is asked for too;
// otherwise such an entry would be replaced without a backup.
bool is_present(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// One rename, replacing a file at `to`; the folder of `to` is made when missing.
void move_file(const QString& from, const QString& to) {
    make_folder(QFileInfo(to).absolutePath());
    std::error_code error;
    // The error_code overload does not throw on failure, so the failure leaves here as Error, the
    // type that install_staged catches to roll back.
    std::filesystem::rename(platform::native_path(from), platform::native_path(to), error);
    if (error) {
        throw Error(QString("%1 konnte nicht nach %2 verschoben werden: %3")
                        .arg(native(from), native(to), system_reason(error)));
    }
}

void write_journal(const UpdateFolders& folders, const QString& state, const QStringList& files) {
    const QByteArray text = (QStringList{state} + files).join('\n').toUtf8() + '\n';
    // QSaveFile syncs the new journal before it takes the old one's place.
    QSaveFile file(folders.journal);
    // The checks short-circuit: a failed open or short write never reaches commit(), and the
    // journal already on disk stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        throw Error(QString("Das Protokoll des Updates %1 konnte nicht geschrieben werden: %2")
                        .arg(native(folders.journal), file_reason(file, errno)));
    }
}

struct Journal {
    QString state;
    QStringList files;
};

// Nothing when there is no journal; throws when there is one that cannot be read, since
// without it the backup cannot be told from leftovers.
std::optional<Journal> read_journal(const QString& path) {
    QFile file(path);
    if (!is_present(path)) {
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        throw Error(QString("Das Protokoll eines abgebrochenen Updates %1 ist nicht lesbar: %2")
                        .arg(native(path), file_reason(file, errno)));
    }
    // Skipping empty parts drops the piece after the final newline: "replacing\na\nb\n" gives
    // three lines, not four. An empty journal gives none and counts as damaged.
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    if (lines.isEmpty() || (lines.first() != REPLACING && lines.first() != COMMITTED)) {
        throw Error(QString("Das Protokoll eines abgebrochenen Updates %1 ist beschädigt.")
                        .arg(native(path)));
    }
    const QString state = lines.takeFirst();
    return Journal{state, lines};
}

// Undoes the moves of `files`, the last first. Each step is undone only where it happened,
// so a roll-back that was itself interrupted can simply run again.
void roll_back(const UpdateFolders& folders, const QStringList& files) {
    // Example with files a, b, c, stopped once b's old file was moved aside: c is still staged and
    // has no backup, so it is left alone; b only gets its backup back; a goes back to staging and
    // then gets its backup back.
    for (auto file = files.rbegin(); file != files.rend(); ++file) {
        const QString installed = QDir(folders.program).filePath(*file);
        const QString staged = QDir(folders.staging).filePath(*file);
        const QString saved = folders.backup_of(*file);
        // A missing staged file means the installed one is the new one. For a file the old program
        // did not have, this move alone takes it out again, as there is no backup.
        if (!is_present(staged) && is_present(installed)) {
            move_file(installed, staged);
        }
        if (is_present(saved)) {
            move_file(saved, installed);
        }
    }
}

// What cannot be removed now, a backup still in use on Windows, goes at the next start.
void remove_work_folder(const UpdateFolders& folders) {
    QDir(folders.work).removeRecursively();
}

void remove_standalone_backup(const UpdateFolders& folders) {
    if (!folders.standalone_backup.isEmpty()) {
        QFile::remove(folders.standalone_backup);
    }
}

const QString RESTART_FIRST =
    "Das vorige Update wird erst mit einem Neustart abgeschlossen: Bitte wavrel Converter "
    "beenden, neu starten und dann erneut nach Updates suchen.";

// "wavrel-Converter.exe" -> "wavrel-Converter.old"; "wavrel-Converter" -> "wavrel-Converter.old".
QString backup_beside(const QString& program_folder, const QString& executable) {
    if (executable.isEmpty()) {
        return {};
    }
    // A dot at index 0 is part of the name, not a suffix: ".tool" becomes ".tool.old", while
    // "a.b.exe" becomes "a.b.old".
    const qsizetype dot = executable.lastIndexOf('.');
    return QDir(program_folder).filePath((dot > 0 ? executable.left(dot) : executable) + ".old");
}

void call(const StepHook& at_step, const QString& step) {
    if (at_step) {
        at_step(step);
    }
}

} // namespace

// Members are initialised in the order of their declaration, so `work` must stay declared before
// the paths built from it.
UpdateFolders::UpdateFolders(const QString& program_folder, const QString& executable)
    : program(program_folder), work(QDir(program_folder).filePath(".wavrel-update")),
      download(QDir(work).filePath("download.zip")), staging(QDir(work).filePath("staging")),
      backup(QDir(work).filePath("backup")), journal(QDir(work).filePath("journal")),
      lock(QDir(program_folder).filePath(".wavrel-update.lock")), standalone_executable(executable),
      standalone_backup(backup_beside(program_folder, executable)) {}

QString UpdateFolders::backup_of(const QString& file) const {
    return !standalone_executable.isEmpty() && file == standalone_executable
               ? standalone_backup
               : QDir(backup).filePath(file);
}

void install_staged(const UpdateFolders& folders, const QStringList& files,
                    const StepHook& at_step) {
    // One backup at a time; one that the running program still is cannot go yet.
    remove_standalone_backup(folders);
    // The removal above reports no failure, so its success is checked here, before the journal is
    // written or a file is moved.
    if (is_present(folders.standalone_backup)) {
        throw Error(RESTART_FIRST);
    }
    // Must come before the first move: recovery takes a missing journal to mean that nothing was
    // moved, and would delete the backups with the work folder.
    write_journal(folders, REPLACING, files);
    try {
        for (const QString& file : files) {
            const QString installed = QDir(folders.program).filePath(file);
            if (is_present(installed)) {
                move_file(installed, folders.backup_of(file));
            }
            move_file(QDir(folders.staging).filePath(file), installed);
            if (&file == &files.first()) {
                call(at_step, "moving");
            }
        }
        // Inside the try block on purpose: if this write fails, the journal still says
        // "replacing", so the files are moved back to match it.
        write_journal(folders, COMMITTED, files);
    } catch (const Error& failure) {
        try {
            roll_back(folders, files);
            // Only after a complete roll-back. If roll_back throws, the journal stays and the next
            // start tries again.
            QFile::remove(folders.journal);
        } catch (const Error& restore_failure) {
            throw Error(QString("%1 Das alte Programm konnte nicht vollständig wiederhergestellt "
                                "werden (%2); beim nächsten Start wird es erneut versucht.")
                            .arg(failure.text(), restore_failure.text()));
        }
        throw Error(failure.text() + " Das Update wurde zurückgenommen, das Programm ist "
                                     "unverändert.");
    }
    // From here on the new program counts as installed; what the removals below cannot delete is
    // left for a later start.
    call(at_step, "committed");
    remove_standalone_backup(folders);
    remove_work_folder(folders);
}

void recover_work_folder(const UpdateFolders& folders) {
    if (!is_present(folders.work)) {
        return;
    }
    // Without a journal, or with a committed one, there is nothing to undo and the folder is
    // simply removed. When reading or rolling back throws, the removal below is not reached, so
    // the backups survive.
    if (const std::optional<Journal> journal = read_journal(folders.journal);
        journal && journal->state == REPLACING) {
        try {
            roll_back(folders, journal->files);
        } catch (const Error& failure) {
            throw Error("Ein abgebrochenes Update konnte nicht zurückgenommen werden: " +
                        failure.text());
        }
    }
    remove_work_folder(folders);
}

void require_previous_update_finished(const UpdateFolders& folders) {
    // Meant to run after recover_work_folder: a work folder that is still there then is one that
    // could not be removed.
    if (is_present(folders.work)) {
        throw Error(RESTART_FIRST);
    }
}

void remove_leftover_backups(const UpdateFolders& folders) {
    recover_work_folder(folders);
    remove_standalone_backup(folders);
}

} // namespace wavrel::updater
