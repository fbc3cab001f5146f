#pragma once

#include <QString>
#include <QStringList>

namespace wavrel::converter {

// A conversion's output while it is written and tagged: a hidden file of the program's own
// beside the final one, ".{stem}.wavrel-tmp-{random}.{extension}" (the extension kept so
// that FFmpeg picks its format from it). It becomes the result only when publish() renames
// it into place, so a failed, stopped or killed conversion never leaves a half-written
// file under a name that looks like a result.
class PendingOutput {
public:
    explicit PendingOutput(const QString& final_path);
    // Removes the temporary file unless it was published.
    ~PendingOutput();
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    const QString& path() const { return temporary_; }

    // Renames the temporary file to the final name. Unless replace_existing is set, a file
    // that is already there stays untouched, also one that appears while the conversion
    // runs, and the publish fails. Throws wavrel::Error.
    void publish(bool replace_existing);

private:
    QString final_;
    QString temporary_;
    bool published_ = false;
};

// The failure of an output that exists already and may not be replaced.
QString existing_output_text(const QString& final_path);

// A run's claim on its export folder, held while it lives; the folder is created. The run
// that claims a folder no other run holds removes the temporary files that runs ended by
// force left there and in the given folders below it. While another run still writes
// into the folder, its temporary files are left alone.
class ExportFolderClaim {
public:
    ExportFolderClaim(const QString& export_dir, const QStringList& output_folders);
    ~ExportFolderClaim();
    ExportFolderClaim(const ExportFolderClaim&) = delete;
    ExportFolderClaim& operator=(const ExportFolderClaim&) = delete;

private:
    int descriptor_ = -1;
};

} // namespace wavrel::converter
