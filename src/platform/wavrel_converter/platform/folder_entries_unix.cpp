/*
 * Reads a folder with opendir and readdir and looks at each entry with stat. A folder that cannot
 * be opened gives an empty listing with errno.
 */
#include "wavrel_converter/platform/folder_entries.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

namespace wavrel::platform {

FolderListing read_folder(const QString& folder) {
    FolderListing listing;
    const QDir dir(folder);
    DIR* handle = opendir(QFile::encodeName(folder).constData());
    if (!handle) {
        listing.error = errno;
        return listing;
    }
    // readdir tells its failure only through errno.
    const dirent* entry = nullptr;
    // errno is cleared before each readdir, also after a continue, because the calls in the body
    // may leave a value that would pass for a read failure.
    for (errno = 0; (entry = readdir(handle)) != nullptr; errno = 0) {
        const QByteArray raw_name(entry->d_name);
        if (raw_name == "." || raw_name == "..") {
            continue;
        }
        FolderEntry found;
        found.name = QFile::decodeName(raw_name);
        // Bytes that decoding lost do not come back when the name is encoded again.
        found.nameable = QFile::encodeName(found.name) == raw_name;
        const QByteArray raw_path = QFile::encodeName(dir.filePath(found.name));
        struct stat target {};
        found.error = stat(raw_path.constData(), &target) == 0 ? 0 : errno;
        found.is_folder = found.error == 0 ? S_ISDIR(target.st_mode) : entry->d_type == DT_DIR;
        if (found.is_folder) {
            struct stat link {};
            found.error = lstat(raw_path.constData(), &link) == 0 ? 0 : errno;
            found.is_link = found.error == 0 && S_ISLNK(link.st_mode);
        }
        listing.entries.append(found);
    }
    // Saved before closedir, which may change errno.
    listing.error = errno;
    closedir(handle);
    return listing;
}

} // namespace wavrel::platform
