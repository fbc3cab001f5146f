#pragma once

#include "wavrel_converter/common/records.h"

#include <QList>
#include <QString>

namespace wavrel::file_scan {

// What a folder walk found: the WAV files, and each file or folder it could not take (its
// path in the platform's notation and the German reason), so that nothing is left out in
// silence.
struct FolderScan {
    QList<converter::FileEntry> files;
    QList<converter::FailedFile> problems;
};

// Every file below `folder` whose name ends in ".wav" (any case), in walk order: a
// folder's own files before the contents of its sub-folders, entries in the order the
// file system lists them. Links to folders are not followed; hidden folders are searched.
// A folder that cannot be read, a path longer than the system allows and a name that this
// system cannot hand on (bytes that are not valid in its file name encoding) are problems.
FolderScan find_wav_files(const QString& folder);

// Whether a file name ends in ".wav", in any case: what a folder walk takes.
bool is_wav_name(const QString& name);

// Entries for files picked one by one: no relative folder.
QList<converter::FileEntry> entries_for_files(const QStringList& paths);

// Sorts by the lower-cased file name, compared by code point, keeping the previous order
// of equal names.
void sort_entries(QList<converter::FileEntry>& entries);

} // namespace wavrel::file_scan
