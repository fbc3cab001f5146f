#include "test_system.h"

#include "../test_support.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

std::optional<int> thread_count() {
    const QDir tasks("/proc/self/task");
    if (!tasks.exists()) {
        return std::nullopt;
    }
    return int(tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

bool make_hard_link(const QString& target, const QString& link) {
    return ::link(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

QString endless_device() {
    return "/dev/zero";
}

QString killed_copy_missing_reason() {
    return {};
}

QString run_in_killed_copy(const std::function<QString()>& work) {
    int ends[2];
    if (::pipe(ends) != 0) {
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // Nothing is destroyed: what `work` made stays as a kill leaves it.
        bool told = false;
        try {
            const QByteArray text = work().toUtf8();
            told = ::write(ends[1], text.constData(), size_t(text.size())) == text.size();
        } catch (...) {
        }
        ::_exit(told ? 0 : 1);
    }
    ::close(ends[1]);
    QByteArray text;
    char buffer[4096];
    for (ssize_t got = 0; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, got);
    }
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? QString::fromUtf8(text) : QString();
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
