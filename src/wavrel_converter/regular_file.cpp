/*
 * Sorts a path by its file type, with stat on Unix and QFileInfo elsewhere, and answers with a
 * German phrase for anything there that is no regular file.
 */
#include "regular_file.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace wavrel::converter {

QString non_regular_kind(const QString& path) {
#ifdef Q_OS_UNIX
    struct stat status {};
    // Any failure of stat gives the empty answer too, for example a parent folder that may not be
    // searched.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || S_ISREG(status.st_mode)) {
        return {};
    }
    if (S_ISFIFO(status.st_mode)) {
        return "eine Pipe (FIFO)";
    }
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) {
        return "ein Gerät";
    }
    if (S_ISDIR(status.st_mode)) {
        return "ein Ordner";
    }
    if (S_ISSOCK(status.st_mode)) {
        return "ein Socket";
    }
    return "eine Datei besonderer Art";
#else
    const QFileInfo info(path);
    if (!info.exists() || info.isFile()) {
        return {};
    }
    return info.isDir() ? "ein Ordner" : "eine Datei besonderer Art";
#endif
}

} // namespace wavrel::converter
