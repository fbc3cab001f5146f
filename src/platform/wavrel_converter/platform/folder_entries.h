#pragma once

#include <QList>
#include <QString>

namespace wavrel::platform {

struct FolderEntry {
    QString name;
    // False when the name's bytes are no valid text in the system's file name encoding
    // (Latin-1 or CP850 names on a UTF-8 system): such a file cannot be handed on by name.
    bool nameable = true;
    bool is_folder = false; // symbolic links followed
    bool is_link = false;   // looked at for folders only
    // Why the entry could not be looked at, as an errno value; 0 when it could. A dangling
    // link answers ENOENT.
    int error = 0;
};

struct FolderListing {
    QList<FolderEntry> entries; // in the order the system hands them over, without . and ..
    // Why the folder could not be read, or not to its end, as an errno value; 0 when it was.
    int error = 0;
};

// The entries of one folder, read with the system's own calls, which, unlike QDirIterator,
// say when a folder cannot be read and hand over names as the bytes they are.
FolderListing read_folder(const QString& folder);

} // namespace wavrel::platform
