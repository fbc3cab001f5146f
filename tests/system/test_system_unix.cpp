#include "test_system.h"

#include "../test_support.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wavrel::test::system {

QString fifos_missing_reason() {
    return {};
}

bool make_fifo(const QString& path) {
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

bool has_root_rights() {
    return ::geteuid() == 0;
}

QString mount_tmpfs(const QString& folder, const QString& size_option) {
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0,
                size_option.toLatin1().constData()) != 0) {
        return QString("mounting a tmpfs failed: %1").arg(std::strerror(errno));
    }
    return {};
}

bool remount_read_only(const QString& folder, const QString& type, const QString& options) {
    const QByteArray kind = type.toLatin1();
    const QByteArray data = options.toLatin1();
    return ::mount(kind.constData(), QFile::encodeName(folder).constData(), kind.constData(),
                   MS_REMOUNT | MS_RDONLY, data.isEmpty() ? nullptr : data.constData()) == 0;
}

void unmount(const QString& folder) {
    ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
}

void kill_this_process() {
    std::raise(SIGKILL);
    std::abort();
}

bool process_group_alive(qint64 leader) {
    return ::kill(-pid_t(leader), 0) == 0 || errno != ESRCH;
}

} // namespace wavrel::test::system

namespace wavrel::test {

// Each folder is made and entered relative to the one before, as the system allows at any
// depth, and names are the bytes given, whatever their encoding.
bool make_raw_file(const QString& root, const QByteArray& raw_path, const QByteArray& content) {
    int folder = open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY);
    const QList<QByteArray> components = raw_path.split('/');
    for (const QByteArray& component : components.mid(0, components.size() - 1)) {
        mkdirat(folder, component.constData(), 0700);
        const int next = openat(folder, component.constData(), O_RDONLY | O_DIRECTORY);
        close(folder);
        folder = next;
    }
    const int file = openat(folder, components.last().constData(), O_WRONLY | O_CREAT, 0600);
    close(folder);
    const bool written =
        file >= 0 && write(file, content.constData(), size_t(content.size())) == content.size();
    close(file);
    return written;
}

} // namespace wavrel::test
