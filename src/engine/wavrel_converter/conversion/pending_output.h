#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

class QLockFile;

namespace wavrel::converter {

// One run that writes outputs, as its temporary files know it: an id of its own, which every
// one of them carries in its name, and in each folder it writes them to a lock file
// ".wavrel-run-{id}.lock" that it holds while it lives and removes when it ends. The lock
// tells every other run, in this process or another, that these temporaries are still being
// written; once its process is gone, they are leftovers (remove_abandoned_temporaries).
class OutputRun {
public:
    OutputRun();
    // Releases and removes the locks; the run's temporaries must be gone by then.
    ~OutputRun();
    OutputRun(const OutputRun&) = delete;
    OutputRun& operator=(const OutputRun&) = delete;

    // The path of a new temporary file beside final_path, after taking the run's lock in
    // that folder (an existing one) unless it holds it already. Safe to call from several
    // threads.
    QString temporary_path_for(const QString& final_path);

private:
    void hold_lock_in(const QString& folder);

    QString id_;
    std::mutex mutex_;
    int temporaries_ = 0;
    std::map<QString, std::unique_ptr<QLockFile>> locks_; // by folder
};

// A conversion's output while it is written and tagged: a hidden file of the run beside the
// final one, ".{stem}.wavrel-tmp-{run id}-{number}.{extension}" (the extension kept so that
// FFmpeg picks its format from it; the stem cut short where the final name leaves too little
// room below the system's limit for a name). It becomes the result only when publish()
// renames it into place, so a failed, stopped or killed conversion never leaves a
// half-written file under a name that looks like a result.
class PendingOutput {
public:
    PendingOutput(const QString& final_path, OutputRun& run);
    // Removes the temporary file unless it was published.
    ~PendingOutput();
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    const QString& path() const { return temporary_; }

    // Syncs the temporary file to the disk and renames it to the final name. With
    // written_size, the file on the disk must have exactly that many bytes, else it is not
    // whole and stays unpublished. Unless replace_existing is set, a file that is already
    // there stays untouched, also one that appears while the conversion runs, and the
    // publish fails. Throws wavrel::Error.
    void publish(bool replace_existing, std::optional<qint64> written_size = std::nullopt);

private:
    QString final_;
    QString temporary_;
    bool published_ = false;
};

// The failure of an output that exists already and may not be replaced.
QString existing_output_text(const QString& final_path);

// Removes the temporary files that runs ended by force (killed, crashed, the power gone) left
// in these folders: those of a run whose lock file lies beside them and is held by no living
// process; that lock file goes with them. Everything else stays: the temporaries of runs still
// writing, files that merely look like temporaries, links, pipes and other non-regular files.
void remove_abandoned_temporaries(const QStringList& folders);

} // namespace wavrel::converter
