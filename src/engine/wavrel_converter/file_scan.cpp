#include "file_scan.h"

#include "error.h"

#include <QDir>
#include <QDirIterator>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace wavrel::file_scan {

namespace {

using converter::FileEntry;

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

#ifdef Q_OS_UNIX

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

// Reads a folder with the system's own calls, which, unlike QDirIterator, say when a
// folder cannot be read and hand over names as the bytes they are.
void walk(const QString& root, const QString& folder, FolderScan& scan) {
    const QString rel_dir = QDir::toNativeSeparators(QDir(root).relativeFilePath(folder));
    const QDir dir(folder);
    DIR* handle = opendir(QFile::encodeName(folder).constData());
    if (!handle) {
        scan.problems << unreadable_folder(folder, errno);
        return;
    }
    QStringList sub_folders;
    // readdir tells its failure only through errno.
    const dirent* entry = nullptr;
    for (errno = 0; (entry = readdir(handle)) != nullptr; errno = 0) {
        const QByteArray raw_name(entry->d_name);
        if (raw_name == "." || raw_name == "..") {
            continue;
        }
        const QString name = QFile::decodeName(raw_name);
        const QString path = dir.filePath(name);
        const QByteArray raw_path = QFile::encodeName(path);
        struct stat target {};
        const int stat_error = stat(raw_path.constData(), &target) == 0 ? 0 : errno;
        const bool is_folder = stat_error == 0 ? S_ISDIR(target.st_mode) : entry->d_type == DT_DIR;
        if (!is_folder && !is_wav_name(name)) {
            continue;
        }
        if (QFile::encodeName(name) != raw_name) {
            scan.problems << unnameable(path, is_folder);
        } else if (is_folder) {
            struct stat link {};
            if (lstat(raw_path.constData(), &link) != 0) {
                scan.problems << unreadable_folder(path, errno);
            } else if (!S_ISLNK(link.st_mode)) {
                sub_folders << path;
            }
        } else if (stat_error != 0 && stat_error != ENOENT) {
            // A dangling link (ENOENT) stays in the list; its conversion says what is wrong.
            scan.problems << problem(path,
                                     QString("Datei nicht lesbar (%1)").arg(reason(stat_error)));
        } else {
            scan.files.append({shown(path), rel_dir == "." ? "" : rel_dir});
        }
    }
    if (errno != 0) {
        scan.problems << unreadable_folder(folder, errno);
    }
    closedir(handle);
    for (const QString& sub_folder : sub_folders) {
        walk(root, sub_folder, scan);
    }
}

#else

// Windows names are UTF-16 as Qt's are: every name can be handed on.
void walk(const QString& root, const QString& folder, FolderScan& scan) {
    if (!QDir(folder).isReadable()) {
        scan.problems << converter::FailedFile{
            .name = shown(folder), .error = "Ordner nicht lesbar", .index = -1};
        return;
    }
    QStringList sub_folders;
    const QString rel_dir = QDir::toNativeSeparators(QDir(root).relativeFilePath(folder));
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isDir()) {
            if (!info.isSymLink()) {
                sub_folders << info.filePath();
            }
        } else if (is_wav_name(info.fileName())) {
            scan.files.append({shown(info.filePath()), rel_dir == "." ? "" : rel_dir});
        }
    }
    for (const QString& sub_folder : sub_folders) {
        walk(root, sub_folder, scan);
    }
}

#endif

// The sort key: the lower-cased name as code points, so characters beyond the Basic
// Multilingual Plane sort by their value and not by their UTF-16 surrogates.
QList<uint> sort_key(const FileEntry& entry) {
    return QFileInfo(entry.full_path).fileName().toLower().toUcs4();
}

} // namespace

bool is_wav_name(const QString& name) {
    return name.endsWith(".wav", Qt::CaseInsensitive);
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
