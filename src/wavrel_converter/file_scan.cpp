/*
 * Builds the list of input files, either by walking a folder tree or from single picked paths, and
 * sorts such a list by file name. The walk records each file's folder relative to the picked root.
 * Sorting is a separate step that works in place, so a list keeps its walk or pick order until
 * sort_entries() is called.
 */
#include "file_scan.h"

#include <QDir>
#include <QDirIterator>
#include <algorithm>

namespace wavrel::file_scan {

namespace {

using converter::FileEntry;

void walk(const QString& root, const QString& folder, QList<FileEntry>& found) {
    QStringList sub_folders;
    const QString rel_dir = QDir::toNativeSeparators(QDir(root).relativeFilePath(folder));
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isDir()) {
            // A linked folder could lead back to one of its parents and make the recursion
            // endless.
            if (!info.isSymLink()) {
                sub_folders << info.filePath();
            }
        } else if (info.fileName().endsWith(".wav", Qt::CaseInsensitive)) {
            // For the root itself the relative path is ".", which is stored as empty; a file in
            // sub-folder b/c of the root gets that path in native notation.
            found.append({QDir::toNativeSeparators(info.filePath()), rel_dir == "." ? "" : rel_dir});
        }
    }
    // Descending only after the loop puts a folder's own files ahead of those below it.
    for (const QString& sub_folder : sub_folders) {
        walk(root, sub_folder, found);
    }
}

// The sort key: the lower-cased name as code points, so characters beyond the Basic
// Multilingual Plane sort by their value and not by their UTF-16 surrogates.
QList<uint> sort_key(const FileEntry& entry) {
    return QFileInfo(entry.full_path).fileName().toLower().toUcs4();
}

} // namespace

QList<FileEntry> find_wav_files(const QString& folder) {
    QList<FileEntry> found;
    walk(folder, folder, found);
    return found;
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
        // The key is computed once per entry, not at each comparison. The braces evaluate left to
        // right, so it is read before the entry is moved out; until the last loop the list holds
        // moved-from entries.
        keyed.append({sort_key(entry), std::move(entry)});
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (qsizetype i = 0; i < keyed.size(); ++i) {
        entries[i] = std::move(keyed[i].second);
    }
}

} // namespace wavrel::file_scan
