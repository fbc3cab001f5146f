#pragma once

#include <QString>

#include <functional>
#include <optional>

// What the test fixtures do differently on each system: one source file per system beside
// this header, chosen by CMake, as for the program's own platform seam.
namespace wavrel::test::system {

// Why this system has no FIFOs in its file system, for a test's QSKIP; empty where it has.
QString fifos_missing_reason();

// Makes a FIFO at the path; false where it cannot.
bool make_fifo(const QString& path);

// Whether the tests run with the rights to mount file systems and to ignore permissions.
bool has_root_rights();

// Mounts a tmpfs of `size_option` ("size=<bytes>") on the folder; empty on success, else why
// it could not be done.
QString mount_tmpfs(const QString& folder, const QString& size_option);

// Remounts the file system of type `type` at the folder read-only with the same options.
bool remount_read_only(const QString& folder, const QString& type, const QString& options);

// Unmounts the file system at the folder, letting go of it once nothing uses it any more.
void unmount(const QString& folder);

// Ends this process at once, as `kill -9` or the Task Manager would: no clean-up runs.
[[noreturn]] void kill_this_process();

// How many threads this process runs; nothing where the system does not tell.
std::optional<int> thread_count();

// Makes a second name `link` for the file `target` (a hard link); false where it cannot.
bool make_hard_link(const QString& target, const QString& link);

// A device that never ends when read, such as /dev/zero; empty where the system reaches
// none through a path in a folder.
QString endless_device();

// Runs `work` in a copy of this process that is then killed without any clean-up, as a
// killed program leaves its files, and returns the text `work` returned; empty when it
// failed. Why this system cannot do that, for QSKIP: killed_copy_missing_reason().
QString run_in_killed_copy(const std::function<QString()>& work);
QString killed_copy_missing_reason();

// Whether any process of the group that the process `leader` leads is still there; on
// Windows, whether the process itself is.
bool process_group_alive(qint64 leader);

} // namespace wavrel::test::system
