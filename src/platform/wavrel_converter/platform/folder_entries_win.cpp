/*
 * Walks the folder with QDirIterator once QDir calls it readable; a missing folder fails that test
 * too and gives EACCES. Entries keep the defaults nameable = true and error = 0, and hidden and
 * system files are included.
 */
#include "wavrel_converter/platform/folder_entries.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <cerrno>

// Windows names are UTF-16 as Qt's are: every name can be handed on.
namespace wavrel::platform {

FolderListing read_folder(const QString& folder) {
    FolderListing listing;
    if (!QDir(folder).isReadable()) {
        listing.error = EACCES;
        return listing;
    }
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        listing.entries.append({.name = info.fileName(),
                                .is_folder = info.isDir(),
                                .is_link = info.isDir() && info.isSymLink()});
    }
    return listing;
}

} // namespace wavrel::platform
