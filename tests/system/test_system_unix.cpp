/*
 * Gives tests their Unix means of reaching the operating system: mounts, signals, pipes, links,
 * limits and a walk through /proc. Functions ending in missing_reason answer an empty string where
 * a test can run, and otherwise the words it skips with. FileSizeLimit and OutputPipe hold system
 * state while the object lives and hand it back in their destructors. limit_open_files,
 * prepare_for_stop and OutputPipe act through the child process modifier of a QProcess, so they
 * must come before its start; a process keeps one modifier, so the last one set wins.
 */
#include "test_system.h"

#include "../test_support.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace wavrel::test::system {

QString fifos_missing_reason() {
    return {};
}

// Fails when the path exists already; the umask can narrow the mode further.
bool make_fifo(const QString& path) {
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

bool has_root_rights() {
    return ::geteuid() == 0;
}

QString mounting_missing_reason() {
    return has_root_rights() ? QString() : "mounting a small disk needs root";
}

// Answers an empty string on success and the system's error text otherwise. The option goes to the
// kernel as tmpfs mount data.
QString mount_tmpfs(const QString& folder, const QString& size_option) {
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0,
                size_option.toLatin1().constData()) != 0) {
        return QString("mounting a tmpfs failed: %1").arg(std::strerror(errno));
    }
    return {};
}

// Changes what is already mounted at the folder, so its files stay. Empty options are passed as a
// null pointer, meaning no data.
bool remount_read_only(const QString& folder, const QString& type, const QString& options) {
    const QByteArray kind = type.toLatin1();
    const QByteArray data = options.toLatin1();
    return ::mount(kind.constData(), QFile::encodeName(folder).constData(), kind.constData(),
                   MS_REMOUNT | MS_RDONLY, data.isEmpty() ? nullptr : data.constData()) == 0;
}

// MNT_DETACH takes the mount out of the tree at once, even while files on it are still open.
void unmount(const QString& folder) {
    ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
}

void kill_this_process() {
    // SIGKILL cannot be caught, so no destructor, exit handler or buffer flush runs.
    std::raise(SIGKILL);
    std::abort();
}

// Linux keeps one folder per thread here: a process with its main thread alone gives 1. Without
// /proc the count is unknown, not 0.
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

bool files_in_use_are_kept() {
    return false;
}

QString library_to_hold() {
    return {};
}

std::optional<int> set_light_theme_choice(std::optional<int>) {
    return std::nullopt;
}

QString appearance_choice_missing_reason() {
    return "only Windows keeps the choice of light or dark windows apart from the toolkit";
}

QString tls_server_missing_reason() {
    return {};
}

ToolResult run_machine_tool(const QString& program, const QStringList& arguments) {
    return run_and_wait(program, arguments);
}

// On Unix QFile::link makes a real symbolic link, and the target need not exist.
bool make_symbolic_link(const QString& target, const QString& link) {
    return QFile::link(target, link);
}

QString symbolic_links_missing_reason() {
    return {};
}

QString control_characters_in_names_missing_reason() {
    return {};
}

QString config_folder_in_home() {
    return ".config/wavrel-Converter";
}

std::pair<QByteArray, QString> config_variable_for(const QString& home) {
    return {"HOME", home};
}

QString home_variable_missing_reason() {
    return {};
}

QString endless_device() {
    return "/dev/zero";
}

QString endless_device_missing_reason() {
    return {};
}

QString killed_copy_missing_reason() {
    return {};
}

// The parent reads until the child has gone and only then waits for it: a text larger than the
// pipe's buffer would otherwise block the child for good. An empty answer stands for a throwing
// `work` or a cut-off text as well as for an empty result.
QString run_in_killed_copy(const std::function<QString()>& work) {
    int ends[2];
    if (::pipe(ends) != 0) {
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // Nothing is destroyed: what `work` made stays as a kill leaves it.
        bool told = false;
        // An exception must not leave this block, or the child would go on as a second copy of the
        // test run.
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
    // The parent has closed its own writing end above; while that stayed open, read would never
    // report the end.
    for (ssize_t got = 0; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, got);
    }
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? QString::fromUtf8(text) : QString();
}

// Signal 0 only checks, and the negative id addresses the whole group. An error other than ESRCH,
// such as EPERM, still means that the group exists.
bool process_group_alive(qint64 leader) {
    return ::kill(-pid_t(leader), 0) == 0 || errno != ESRCH;
}

QString write_protection_missing_reason() {
    return has_root_rights() ? "root writes into read-only folders" : QString();
}

QString start_failure_words(bool program_exists) {
    return program_exists ? "Permission denied" : "No such file";
}

QString name_missing_reason(const QString&) {
    return {};
}

QString long_name_missing_reason(const QString&) {
    return {};
}

QString shell_scripts_missing_reason() {
    return {};
}

QString search_path_with(const QString& folder) {
    return folder;
}

QString read_protection_missing_reason() {
    return has_root_rights() ? "root reads every folder" : QString();
}

QString fake_screens_missing_reason() {
    return {};
}

QString undecodable_names_missing_reason() {
    return {};
}

QString over_long_paths_missing_reason() {
    return {};
}

struct FileSizeLimit::Previous {
    rlimit limit{};
    void (*handler)(int) = nullptr;
};

// Lowers the soft limit alone: the kept hard limit lets the destructor raise it again without
// root. The limit holds for the whole process and is inherited by programs started meanwhile.
FileSizeLimit::FileSizeLimit(qint64 bytes) : previous_(std::make_unique<Previous>()) {
    getrlimit(RLIMIT_FSIZE, &previous_->limit);
    // Past the limit a write fails with EFBIG instead of the process being ended.
    previous_->handler = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{rlim_t(bytes), previous_->limit.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
}

// The limit goes back first: with the old handler in place under the low limit, a write could
// still end the process.
FileSizeLimit::~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_->limit);
    std::signal(SIGXFSZ, previous_->handler);
}

QString FileSizeLimit::reason() const {
    return {};
}

// Runs in the child before the program starts, so the test keeps its own limit. The hard limit
// falls too, so an unprivileged program cannot raise it again.
void limit_open_files(QProcess& process, int count) {
    process.setChildProcessModifier([count] {
        const rlimit few{rlim_t(count), rlim_t(count)};
        ::setrlimit(RLIMIT_NOFILE, &few);
    });
}

// The process id is not used: a match is any other process whose command line holds the text, so
// the text should be unique to the test.
QStringList processes_started_by(qint64, const QString& mentioned) {
    QStringList found;
    const QByteArray needle = QFile::encodeName(mentioned);
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // Names that are no number, such as "sys", give 0 and are passed over.
        if (pid.toInt() <= 0 || pid.toInt() == ::getpid()) {
            continue;
        }
        QFile file("/proc/" + pid + "/cmdline");
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        // Arguments are separated by NUL bytes: "ffmpeg\0-i\0a.wav\0" becomes "ffmpeg -i a.wav ".
        const QByteArray command = file.readAll().replace('\0', ' ');
        if (command.contains(needle)) {
            found << pid + ": " + QString::fromUtf8(command);
        }
    }
    return found;
}

int children_named(const QByteArray& program) {
    int count = 0;
    const QByteArray self = QByteArray::number(::getpid());
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        QFile file("/proc/" + pid + "/stat");
        // For "12 (ffmpeg) S 7 ..." the text after ") " splits into "S", "7" and so on, so the
        // parent's id is fields[1]. A process that ended meanwhile gives one empty field, which
        // the size check below stops.
        const QByteArray stat = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        // "pid (comm) state ppid ...": the fields after the name, which may hold blanks.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (stat.contains('(' + program + ')') && fields.size() > 1 && fields[1] == self) {
            ++count;
        }
    }
    return count;
}

QString stop_missing_reason(StopRequest request) {
    return request == StopRequest::Break ? "Ctrl+Break exists only in a Windows console"
                                         : QString();
}

// Ctrl+C in a terminal signals the whole foreground process group: the program leads one
// of its own here, so that the test is not signalled too.
void prepare_for_stop(QProcess& process, StopRequest request) {
    if (request == StopRequest::TerminalInterrupt) {
        process.setChildProcessModifier([] { ::setpgid(0, 0); });
    }
}

bool send_stop(const QProcess& process, StopRequest request) {
    // The process must be running: its id is 0 otherwise, and kill with 0 signals the test's own
    // group.
    const pid_t program = pid_t(process.processId());
    switch (request) {
    case StopRequest::Interrupt:
        return ::kill(program, SIGINT) == 0;
    case StopRequest::Terminate:
        return ::kill(program, SIGTERM) == 0;
    case StopRequest::HangUp:
        return ::kill(program, SIGHUP) == 0;
    case StopRequest::TerminalInterrupt:
        // The negative id reaches the programs it started as well; it needs the group made by
        // prepare_for_stop.
        return ::kill(-program, SIGINT) == 0;
    case StopRequest::Break:
        return false;
    }
    return false;
}

struct OutputPipe::Ends {
    int read = -1;
    int write = -1;
};

namespace {

// The reset to -1 makes a second call harmless; the system may have given the old number to
// another file by then.
void close_end(int& end) {
    if (end >= 0) {
        ::close(end);
        end = -1;
    }
}

} // namespace

// Both ends close on exec, so the program keeps just the copy dup2 makes on its output, which does
// not inherit that flag. The writing end must stay open here until the process has started.
OutputPipe::OutputPipe(QProcess& process, Stream stream) : ends_(std::make_unique<Ends>()) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("no pipe");
    }
    ends_->read = ends[0];
    ends_->write = ends[1];
    const int write_end = ends[1];
    const int target = stream == Stream::Output ? STDOUT_FILENO : STDERR_FILENO;
    process.setChildProcessModifier([write_end, target] { ::dup2(write_end, target); });
}

OutputPipe::~OutputPipe() {
    close_end(ends_->read);
    close_end(ends_->write);
}

void OutputPipe::close_writing_end() {
    close_end(ends_->write);
}

// Blocks until the text has come or all writing ends are closed, so close_writing_end must come
// first if the text may never appear. Decoding everything anew each round keeps a character split
// between two reads whole.
QString OutputPipe::read_until(const QString& text) {
    QByteArray read;
    char buffer[4096];
    ssize_t got = 0;
    while (!QString::fromUtf8(read).contains(text) &&
           (got = ::read(ends_->read, buffer, sizeof buffer)) > 0) {
        read.append(buffer, got);
    }
    return QString::fromUtf8(read);
}

void OutputPipe::close_reading_end() {
    close_end(ends_->read);
}

} // namespace wavrel::test::system

namespace wavrel::test {

// Each folder is made and entered relative to the one before, as the system allows at any
// depth, and names are the bytes given, whatever their encoding.
bool make_raw_file(const QString& root, const QByteArray& raw_path, const QByteArray& content) {
    int folder = open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY);
    const QList<QByteArray> components = raw_path.split('/');
    for (const QByteArray& component : components.mid(0, components.size() - 1)) {
        // The result is not looked at, since the folder may exist already; a real failure shows as
        // -1 from openat and makes the final open fail.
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
