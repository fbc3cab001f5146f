#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// Puts a staged release into the program folder so that the folder holds either the whole
// old program or the whole new one, also across a kill or a full disk.
//
// Everything happens in the work folder ".wavrel-update" inside the program folder: the
// download, the staging folder with the new release's files, and, while the files are
// moved, the backup folder with the files they replace and the journal. Inside rather than
// beside the program folder: the user can write the program folder (else no update is
// offered) but not necessarily its parent, and renames within it never cross file systems,
// so each move is one atomic rename.
//
// The journal is a text file: the first line "replacing" while the files are moved or
// "committed" once the last one is in place, then one release file per line. Without a
// journal nothing was moved yet; "replacing" is rolled back; "committed" is finished.
//
// A replaced file is renamed aside, never written to or deleted while in place: Windows lets
// a running program and the libraries it has loaded be renamed, but neither overwritten nor
// deleted. Such a backup cannot be removed until the old program has ended; it goes at the
// next start, and until then no further update is installed over it.
namespace wavrel::updater {

struct UpdateFolders {
    // `standalone_executable`: in standalone mode, the program file's name, whose backup lies
    // beside it; empty in directory mode.
    explicit UpdateFolders(const QString& program_folder,
                           const QString& standalone_executable = {});
    QString program;
    QString work;     // .wavrel-update
    QString download; // the archive, work/download.zip
    QString staging;  // the new release's files, work/staging
    QString backup;   // the replaced files, work/backup
    QString journal;  // work/journal
    QString lock;     // .wavrel-update.lock beside the work folder: one update at a time
    QString standalone_executable;
    // Standalone mode: the program file's backup beside it, its name with ".old" for the
    // last suffix (wavrel-Converter.exe -> wavrel-Converter.old); empty in directory mode.
    QString standalone_backup;

    // Where the file at `file` (relative to the program folder) waits while it is replaced.
    QString backup_of(const QString& file) const;
};

// Called at the named steps of an installation; see UpdateSetup::at_step.
using StepHook = std::function<void(const QString& step)>;

// Moves each of `files` (paths relative to the program folder) from the staging folder into
// the program folder, the file it replaces to its backup, and then removes the backups and the
// work folder, as far as the system lets them go. An older standalone backup goes first;
// where it cannot, the reason asks for a restart and nothing is changed. Calls `at_step` with
// "moving" after the first file is in place and with "committed" once the journal says the last one
// is. On a failure it moves everything back and throws wavrel::Error with the reason; when even
// that fails, the reason says so and the work folder stays for the next start.
void install_staged(const UpdateFolders& folders, const QStringList& files,
                    const StepHook& at_step);

// Finishes or rolls back what an interrupted update left, as its journal says, and removes
// the work folder with any download. Throws
// wavrel::Error when the old files cannot all be put back; the work folder then stays.
// The caller holds the lock.
void recover_work_folder(const UpdateFolders& folders);

// Throws wavrel::Error asking for a restart when an earlier update's backups are still in
// use by the running program (on Windows), so that no new update is installed over them.
void require_previous_update_finished(const UpdateFolders& folders);

// At the program's start: recover_work_folder, and the standalone program's backup goes,
// which the old program held until it ended (Windows).
void remove_leftover_backups(const UpdateFolders& folders);

} // namespace wavrel::updater
