/*
 * Tells regular files from other kinds by the mode bits of stat, and opens files so that the check
 * applies to what was really opened.
 */
#include "wavrel_converter/platform/regular_file.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wavrel::platform {

QString non_regular_kind(const QString& path) {
    struct stat status {};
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
}

bool open_regular(QFile& file, const QString& path) {
    // O_NONBLOCK lets the open of a pipe without a writer return at once.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat status {};
    // fstat looks at the descriptor, not the path. Once open succeeds, AutoCloseHandle makes the
    // QFile close it.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

} // namespace wavrel::platform
