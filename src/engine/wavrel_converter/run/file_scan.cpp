#include "wavrel_converter/run/file_scan.h"

#include "wavrel_converter/common/error.h"
#include "wavrel_converter/conversion/wav_header.h"
#include "wavrel_converter/platform/folder_entries.h"

#include <QDir>
#include <algorithm>
#include <cerrno>

namespace wavrel::file_scan {

namespace {

using converter::FileEntry;

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// The system's reason in words a user can act on.
QString reason(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return "keine Berechtigung";
    case ENAMETOOLONG:
        return "der Pfad ist länger, als das System erlaubt";
    case ELOOP:
        return "zu viele Verknüpfungen hintereinander";
    case ENOENT:
        return "nicht mehr vorhanden";
    default:
        return system_reason(error);
    }
}

converter::FailedFile problem(const QString& path, const QString& text) {
    return {.name = shown(path), .error = text, .index = -1};
}

converter::FailedFile unreadable_folder(const QString& path, int error) {
    return problem(path, QString("Ordner nicht lesbar (%1)").arg(reason(error)));
}

// Qt names files by text; a name whose bytes are no valid text in the system's file name
// encoding (Latin-1 or CP850 names on a UTF-8 system) cannot be handed on to ffmpeg.
converter::FailedFile unnameable(const QString& path, bool folder) {
    return problem(path, QString("Der Name ist keine gültige Zeichenfolge für dieses System und "
                                 "kann nicht gelesen werden. Bitte %1 umbenennen.")
                             .arg(folder ? "den Ordner" : "die Datei"));
}

// Walks the folder and its sub-folders; links to folders are not followed, so a link
// loop cannot make the walk endless.
void walk(const QString& root, const QString& folder, FolderScan& scan) {
    const QString rel_dir = QDir::toNativeSeparators(QDir(root).relativeFilePath(folder));
    const QDir dir(folder);
    const platform::FolderListing listing = platform::read_folder(folder);
    QStringList sub_folders;
    for (const platform::FolderEntry& entry : listing.entries) {
        if (!entry.is_folder && !is_wav_name(entry.name)) {
            continue;
        }
        const QString path = dir.filePath(entry.name);
        // Looked at before the errors: Windows keeps "System Volume Information" unreadable.
        if (entry.is_folder
                ? is_system_folder(entry.name)
                : entry.name.startsWith("._") && (!entry.nameable || is_system_file(path))) {
            ++scan.skipped_system_files;
        } else if (!entry.nameable) {
            scan.problems << unnameable(path, entry.is_folder);
        } else if (entry.is_folder) {
            if (entry.error != 0) {
                scan.problems << unreadable_folder(path, entry.error);
            } else if (!entry.is_link) {
                sub_folders << path;
            }
        } else if (entry.error != 0 && entry.error != ENOENT) {
            // A dangling link (ENOENT) stays in the list; its conversion says what is wrong.
            scan.problems << problem(path,
                                     QString("Datei nicht lesbar (%1)").arg(reason(entry.error)));
        } else {
            scan.files.append({shown(path), rel_dir == "." ? "" : rel_dir});
        }
    }
    if (listing.error != 0) {
        scan.problems << unreadable_folder(folder, listing.error);
    }
    for (const QString& sub_folder : sub_folders) {
        walk(root, sub_folder, scan);
    }
}

// The sort key: the lower-cased name as code points, so characters beyond the Basic
// Multilingual Plane sort by their value and not by their UTF-16 surrogates.
QList<uint> sort_key(const FileEntry& entry) {
    return QFileInfo(entry.full_path).fileName().toLower().toUcs4();
}

} // namespace

bool is_wav_name(const QString& name) {
    return name.endsWith(".wav", Qt::CaseInsensitive);
}

bool is_system_file(const QString& path) {
    // A recording renamed to "._" by hand still reads as one; the AppleDouble magic
    // (00 05 16 07) and anything else that is no WAVE header do not.
    return QFileInfo(path).fileName().startsWith("._") && !converter::wav_problem(path).isEmpty();
}

bool is_system_folder(const QString& name) {
    static const QStringList names{".Trashes", "$RECYCLE.BIN", "System Volume Information",
                                   ".fseventsd", ".Spotlight-V100"};
    return name.startsWith(".Trash-", Qt::CaseInsensitive) ||
           names.contains(name, Qt::CaseInsensitive);
}

QString skipped_text(int count) {
    return count == 1 ? QString("1 Systemdatei übersprungen")
                      : QString("%1 Systemdateien übersprungen").arg(count);
}

FolderScan find_wav_files(const QString& folder) {
    FolderScan scan;
    walk(folder, folder, scan);
    return scan;
}

QList<FileEntry> entries_for_files(const QStringList& paths) {
    QList<FileEntry> entries;
    entries.reserve(paths.size());
    for (const QString& path : paths) {
        entries.append({path, QString()});
    }
    return entries;
}

void sort_entries(QList<FileEntry>& entries) {
    QList<std::pair<QList<uint>, FileEntry>> keyed;
    keyed.reserve(entries.size());
    for (FileEntry& entry : entries) {
        keyed.append({sort_key(entry), std::move(entry)});
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (qsizetype i = 0; i < keyed.size(); ++i) {
        entries[i] = std::move(keyed[i].second);
    }
}

} // namespace wavrel::file_scan
