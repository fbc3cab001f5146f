/*
 * Tells regular files from pipes, devices, folders and the like, once to name the kind in German
 * and once to open a file for reading. The Unix calls follow links, so a link counts as what it
 * points to.
 */
#include "regular_file.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace wavrel {

QString non_regular_kind(const QString& path) {
#ifdef Q_OS_UNIX
    struct stat status {};
    // A path that cannot be examined also gives the empty text, so an empty result does not prove
    // that a file is there.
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

bool open_regular(QFile& file, const QString& path) {
#ifdef Q_OS_UNIX
    // Without O_NONBLOCK, opening a FIFO would wait for a writer. The type is then checked on the
    // open descriptor, so the file checked is the file read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
#else
    file.setFileName(path);
    return file.open(QIODevice::ReadOnly);
#endif
}

} // namespace wavrel
