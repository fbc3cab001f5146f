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
    // The system files the walk left out (see is_system_file and is_system_folder). Each
    // skipped file counts one and so does each skipped folder, whatever it holds: its
    // contents are never looked at, which is the point of skipping it.
    int skipped_system_files = 0;
};

// Every file below `folder` whose name ends in ".wav" (any case), in walk order: a
// folder's own files before the contents of its sub-folders, entries in the order the
// file system lists them. Links to folders are not followed; hidden folders are searched,
// except the ones systems keep on memory cards and disks for themselves, and the macOS
// companions of the recordings are left out: both are counted, not listed.
// A folder that cannot be read, a path longer than the system allows and a name that this
// system cannot hand on (bytes that are not valid in its file name encoding) are problems.
FolderScan find_wav_files(const QString& folder);

// Whether a file name ends in ".wav", in any case: what a folder walk takes.
bool is_wav_name(const QString& name);

// Whether the file at `path` is an AppleDouble companion ("._" before the name of the file it
// describes) that macOS writes beside each file it copies to a card or stick it cannot keep
// extended attributes on: a "._" name whose bytes are no WAV recording.
bool is_system_file(const QString& path);

// Whether a folder of this name holds what a system keeps for itself on a card or disk:
// the trash of macOS (".Trashes"), of Linux desktops (".Trash-1000") and of Windows
// ("$RECYCLE.BIN"), Windows' restore points and macOS' indexes. Any case: cards are FAT.
bool is_system_folder(const QString& name);

// "3 Systemdateien übersprungen", "1 Systemdatei übersprungen": how the front ends tell the
// count of a walk's skipped system files.
QString skipped_text(int count);

// Entries for files picked one by one: no relative folder.
QList<converter::FileEntry> entries_for_files(const QStringList& paths);

// Sorts by the lower-cased file name, compared by code point, keeping the previous order
// of equal names.
void sort_entries(QList<converter::FileEntry>& entries);

} // namespace wavrel::file_scan
