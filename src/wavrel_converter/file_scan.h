#pragma once

#include "converter.h"

#include <QList>
#include <QString>

namespace wavrel::file_scan {

// Every file below `folder` whose name ends in ".wav" (any case), in walk order: a
// folder's own files before the contents of its sub-folders, entries in the order the
// file system lists them. Links to folders are not followed and unreadable folders are
// passed over; hidden ones are searched.
QList<converter::FileEntry> find_wav_files(const QString& folder);

// Entries for files picked one by one: no relative folder.
QList<converter::FileEntry> entries_for_files(const QStringList& paths);

// Sorts by the lower-cased file name, compared by code point, keeping the previous order
// of equal names.
void sort_entries(QList<converter::FileEntry>& entries);

} // namespace wavrel::file_scan
