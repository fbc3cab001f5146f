/*
 * Joins device and inode number, as inode numbers repeat across file systems; stat follows
 * symbolic links, so a link answers as its target and a dangling one gives an empty text.
 */
#include "wavrel_converter/platform/file_identity.h"

#include <QFile>

#include <sys/stat.h>

namespace wavrel::platform {

QString file_identity(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        return {};
    }
    return QString("inode %1 %2").arg(status.st_dev).arg(status.st_ino);
}

} // namespace wavrel::platform
