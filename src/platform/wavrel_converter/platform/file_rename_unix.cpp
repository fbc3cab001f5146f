#include "wavrel_converter/platform/file_rename.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace wavrel::platform {

namespace {

// rename() that never replaces: atomic where the file system offers it, else through a
// hard link, and on file systems with neither (network shares, some USB sticks) after a
// look. Sets errno to EEXIST when the target is there.
bool rename_without_replacing(const QByteArray& from, const QByteArray& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return false;
    }
#endif
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return true;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) {
        return false;
    }
    if (::access(to.constData(), F_OK) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.constData(), to.constData()) == 0;
}

} // namespace

std::error_code rename_file(const QString& from, const QString& to, bool replace) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    const bool moved = replace ? ::rename(source.constData(), target.constData()) == 0
                               : rename_without_replacing(source, target);
    return moved ? std::error_code() : std::error_code(errno, std::generic_category());
}

} // namespace wavrel::platform
