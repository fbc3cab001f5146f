/*
 * Turns a downloaded archive into a staged release. stage_release first counts the entries, then
 * lets the manifest choose the files, adds up their stated sizes and checks the room, all before
 * the first file is extracted. After that it unpacks each file, carries over execute bits and
 * confirms that the programs are present. Every refusal is thrown as an Error, so the list of
 * paths is returned only for a staging folder that passed.
 */
#include "wavrel_converter/update/release_staging.h"

#include "wavrel_converter/common/byte_size.h"
#include "wavrel_converter/common/error.h"
#include "wavrel_converter/update/release_files.h"
#include "wavrel_converter/update/zip_extract.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

namespace wavrel::updater {

namespace {

// A manifest of ten thousand long paths stays far below this.
constexpr qint64 MAX_MANIFEST_BYTES = 4 * 1024 * 1024;

// Masks out everything but the execute bits, so read and write rights of the replaced file are not
// carried over.
constexpr QFileDevice::Permissions EXECUTE_BITS =
    QFileDevice::ExeOwner | QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther;

Error incomplete(const QString& detail) {
    return Error(QString("Das Update ist unvollständig: %1 Es wurde nichts geändert.").arg(detail));
}

void check_entry_count(const archive::ZipArchive& archive, const UpdateLimits& limits) {
    if (archive.entry_count() > limits.max_entries) {
        throw Error(QString("Das Update-Archiv hat %1 Einträge, mehr als die erlaubten %2; es "
                            "wird nicht entpackt.")
                        .arg(archive.entry_count())
                        .arg(limits.max_entries));
    }
}

// Target path (relative to the program folder) to archive entry.
QMap<QString, QString> wanted_files(const archive::ZipArchive& archive,
                                    const QMap<QString, qint64>& sizes, const StagingRules& rules) {
    // Tested before the read below, so a missing manifest is reported as an incomplete update.
    if (!sizes.contains(MANIFEST_NAME)) {
        throw incomplete(QString("Sein Dateiverzeichnis %1 fehlt.").arg(MANIFEST_NAME));
    }
    const QStringList manifest =
        parse_manifest(archive.read(MANIFEST_NAME, MAX_MANIFEST_BYTES), rules.executable_suffix);
    QMap<QString, QString> wanted;
    // In directory mode the manifest is installed even if it does not list itself; if it does, the
    // map simply holds the same key once.
    if (rules.standalone_target.isEmpty()) {
        wanted.insert(MANIFEST_NAME, MANIFEST_NAME);
    }
    for (const QString& path : manifest) {
        // Standalone mode checks every listed file as well, although it extracts just one: a
        // partial archive is refused in both modes.
        if (!sizes.contains(path)) {
            throw incomplete(QString("Die Datei %1 fehlt im Archiv.").arg(path));
        }
        if (rules.standalone_target.isEmpty()) {
            // The first entry of rules.programs is the one installed under the standalone name, so
            // that list must not be empty in standalone mode. If the manifest does not list this
            // program, the map stays empty and check_programs has to catch the missing file.
            wanted.insert(path, path);
        } else if (path == rules.programs.first()) {
            wanted.insert(rules.standalone_target, path);
        }
    }
    return wanted;
}

void check_room(const QString& program_folder, qint64 needed, const UpdateLimits& limits) {
    if (needed > limits.max_unpacked_bytes) {
        throw Error(QString("Das Update würde entpackt mehr als die erlaubten %1 belegen; es wird "
                            "nicht entpackt.")
                        .arg(size_text(limits.max_unpacked_bytes)));
    }
    const qint64 available = QStorageInfo(program_folder).bytesAvailable();
    // QStorageInfo answers -1 when it cannot tell the free space; the check is then skipped rather
    // than failing the update.
    if (available >= 0 && needed > available) {
        throw Error(QString("Für das Update werden %1 gebraucht, auf dem Datenträger des "
                            "Programmordners %2 sind aber nur %3 frei. Bitte Platz schaffen und "
                            "das Update erneut starten.")
                        .arg(size_text(needed), QDir::toNativeSeparators(program_folder),
                             size_text(available)));
    }
}

void keep_execute_bits(const QString& staged, const QString& replaced) {
    // For a file that is new in this release, QFile::permissions finds nothing and answers no
    // bits, so the staged file keeps the rights it was unpacked with.
    const QFileDevice::Permissions inherited = QFile::permissions(replaced) & EXECUTE_BITS;
    QFile file(staged);
    if (inherited && !file.setPermissions(file.permissions() | inherited)) {
        throw Error(QString("Die Rechte der entpackten Datei %1 konnten nicht gesetzt werden: %2")
                        .arg(QDir::toNativeSeparators(staged), file_reason(file)));
    }
}

void check_programs(const QString& staging, const StagingRules& rules) {
    // In standalone mode the staged file bears the target's name, not the name it has in the
    // archive.
    const QStringList programs =
        rules.standalone_target.isEmpty() ? rules.programs : QStringList{rules.standalone_target};
    for (const QString& program : programs) {
        const QFileInfo staged(QDir(staging).filePath(program));
        if (!staged.isFile() || !staged.isExecutable()) {
            throw incomplete(
                QString("Die Programmdatei %1 fehlt oder ist nicht ausführbar.").arg(program));
        }
    }
}

} // namespace

QStringList stage_release(const UpdateFolders& folders, const StagingRules& rules) {
    const archive::ZipArchive archive(folders.download);
    check_entry_count(archive, rules.limits);
    const QMap<QString, qint64> sizes = archive.file_sizes();
    const QMap<QString, QString> wanted = wanted_files(archive, sizes, rules);
    // Saturating: stated sizes come from the archive and may add up beyond any number.
    qint64 needed = 0;
    for (const QString& entry : wanted) {
        // Comparing with the remaining allowance avoids an overflowing sum. With a limit of 100
        // and 60 already needed, an entry of 50 exceeds the remaining 40 and sets needed to 101;
        // the remainder is then -1, so further sizes of zero or more leave it at 101 and
        // check_room refuses.
        needed = sizes[entry] > rules.limits.max_unpacked_bytes - needed
                     ? rules.limits.max_unpacked_bytes + 1
                     : needed + sizes[entry];
    }
    check_room(folders.program, needed, rules.limits);
    for (auto it = wanted.begin(); it != wanted.end(); ++it) {
        const QString staged = QDir(folders.staging).filePath(it.key());
        archive.extract(it.value(), staged);
        // Must follow the extraction, because it adds to the permissions of the staged file.
        keep_execute_bits(staged, QDir(folders.program).filePath(it.key()));
    }
    check_programs(folders.staging, rules);
    return wanted.keys();
}

} // namespace wavrel::updater
