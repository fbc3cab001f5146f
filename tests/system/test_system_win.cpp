#include "test_system.h"

#include "../test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

// Windows has neither FIFOs in its folders nor file systems mounted on a folder by a test;
// the tests that need them skip with these reasons.
namespace wavrel::test::system {

QString fifos_missing_reason() {
    return "Windows has no FIFOs in the file system";
}

bool make_fifo(const QString&) {
    return false;
}

// Windows ignores no permissions for an administrator in the way root does on Unix.
bool has_root_rights() {
    return false;
}

QString mount_tmpfs(const QString&, const QString&) {
    return "Windows cannot mount a small file system on a folder";
}

bool remount_read_only(const QString&, const QString&, const QString&) {
    return false;
}

void unmount(const QString&) {}

void kill_this_process() {
    TerminateProcess(GetCurrentProcess(), 137);
    std::abort();
}

std::optional<int> thread_count() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    int count = 0;
    THREADENTRY32 thread{};
    thread.dwSize = sizeof(thread);
    for (bool more = Thread32First(snapshot, &thread); more;
         more = Thread32Next(snapshot, &thread)) {
        count += thread.th32OwnerProcessID == GetCurrentProcessId() ? 1 : 0;
    }
    CloseHandle(snapshot);
    return count;
}

bool make_hard_link(const QString& target, const QString& link) {
    return CreateHardLinkW(QDir::toNativeSeparators(link).toStdWString().c_str(),
                           QDir::toNativeSeparators(target).toStdWString().c_str(), nullptr);
}

// Windows' devices (NUL, CON) are names, not files in a folder that a link could reach.
QString endless_device() {
    return {};
}

QString killed_copy_missing_reason() {
    return "Windows has no fork(): a copy of the process that is killed mid-way cannot be made";
}

QString run_in_killed_copy(const std::function<QString()>&) {
    return {};
}

bool process_group_alive(qint64 leader) {
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(leader));
    if (!process) {
        return false;
    }
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

} // namespace wavrel::test::system

namespace wavrel::test {

// Windows names files in UTF-16: the bytes are taken as UTF-8. A path longer than Windows
// allows fails here, and the test that needed it says so.
bool make_raw_file(const QString& root, const QByteArray& raw_path, const QByteArray& content) {
    const QString path = QDir(root).filePath(QString::fromUtf8(raw_path));
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && file.open(QIODevice::WriteOnly) &&
           file.write(content) == content.size();
}

} // namespace wavrel::test
