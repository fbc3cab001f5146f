#include "test_system.h"

#include "../test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <stdexcept>

#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

// Windows has neither FIFOs in its folders nor file systems mounted on a folder by a test;
// the tests that need them skip with these reasons.
namespace wavrel::test::system {

namespace {

// wine names itself in ntdll.
bool runs_under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// The module whose code is at `address`; null where there is none.
HMODULE module_at(const void* address) {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCWSTR>(address), &module);
    return module;
}

} // namespace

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

QString mounting_missing_reason() {
    return "Windows cannot mount a small file system on a folder";
}

QString mount_tmpfs(const QString&, const QString&) {
    return mounting_missing_reason();
}

bool remount_read_only(const QString&, const QString&, const QString&) {
    return false;
}

void unmount(const QString&) {}

void kill_this_process() {
    TerminateProcess(GetCurrentProcess(), 137);
    std::abort();
}

// Windows' thread pool, through which Qt waits for processes and their pipes, and Qt itself
// (a watcher of the threads it adopts) start and end threads of their own at any moment: those
// begin in ntdll or in QtCore, where no thread of the program begins. Only the program's threads
// are counted, and only while they run: a joined thread has ended, yet the system may list it
// a moment longer.
std::optional<int> thread_count() {
    using QueryThread = LONG(WINAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const HMODULE qt_core = module_at(reinterpret_cast<const void*>(&qVersion));
    const auto query = reinterpret_cast<QueryThread>(
        reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "NtQueryInformationThread")));
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (!query || snapshot == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    const auto started_by_the_program = [&](DWORD id) {
        constexpr ULONG start_address = 9; // ThreadQuerySetWin32StartAddress
        const HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, id);
        PVOID start = nullptr;
        const bool known =
            thread && query(thread, start_address, &start, sizeof(start), nullptr) == 0;
        DWORD exit_code = 0;
        const bool running =
            thread && GetExitCodeThread(thread, &exit_code) && exit_code == STILL_ACTIVE;
        if (thread) {
            CloseHandle(thread);
        }
        const HMODULE module = known ? module_at(start) : nullptr;
        return running && module != ntdll && module != qt_core;
    };
    int count = 0;
    THREADENTRY32 thread{};
    thread.dwSize = sizeof(thread);
    for (bool more = Thread32First(snapshot, &thread); more;
         more = Thread32Next(snapshot, &thread)) {
        count += thread.th32OwnerProcessID == GetCurrentProcessId() &&
                         started_by_the_program(thread.th32ThreadID)
                     ? 1
                     : 0;
    }
    CloseHandle(snapshot);
    return count;
}

bool make_hard_link(const QString& target, const QString& link) {
    return CreateHardLinkW(QDir::toNativeSeparators(link).toStdWString().c_str(),
                           QDir::toNativeSeparators(target).toStdWString().c_str(), nullptr);
}

bool files_in_use_are_kept() {
    return true;
}

QString library_to_hold() {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    return QDir(QDir::fromNativeSeparators(QString::fromWCharArray(folder, int(length))))
        .filePath("version.dll");
}

std::optional<int> set_light_theme_choice(std::optional<int> light) {
    QSettings personalize(
        "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
        QSettings::NativeFormat);
    const QVariant before = personalize.value("AppsUseLightTheme");
    if (light) {
        personalize.setValue("AppsUseLightTheme", *light);
    } else {
        personalize.remove("AppsUseLightTheme");
    }
    personalize.sync();
    return before.isValid() ? std::optional<int>(before.toInt()) : std::nullopt;
}

QString appearance_choice_missing_reason() {
    return {};
}

QString tls_server_missing_reason() {
    return runs_under_wine()
               ? "wine's schannel, built on GnuTLS, fails the handshakes of a TLS server"
               : QString();
}

ToolResult run_machine_tool(const QString& program, const QStringList& arguments) {
    if (!runs_under_wine()) {
        return run_and_wait(program, arguments);
    }
    const auto linux_path = [](const QString& path) {
        const bool on_z = path.size() > 2 && path[0].toUpper() == 'Z' && path[1] == ':' &&
                          (path[2] == '/' || path[2] == '\\');
        return on_z ? QDir::fromNativeSeparators(path.mid(2)) : path;
    };
    QTemporaryDir results;
    const QString out = linux_path(results.filePath("out"));
    const QString err = linux_path(results.filePath("err"));
    const QString status = linux_path(results.filePath("status"));
    QStringList shell{"-c",
                      QString(R"("$@" >'%1' 2>'%2'; echo $? >'%3.part'; mv '%3.part' '%3')")
                          .arg(out, err, status),
                      "sh", linux_path(program)};
    for (const QString& argument : arguments) {
        shell << linux_path(argument);
    }
    if (!QProcess::startDetached("/bin/sh", shell)) {
        return {};
    }
    QFile ended(results.filePath("status"));
    for (int waited = 0; !ended.exists() && waited < 6000; ++waited) {
        QThread::msleep(50);
    }
    const auto read = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray code = read(results.filePath("status")).trimmed();
    return {code.isEmpty() ? -1 : code.toInt(), read(results.filePath("out")),
            read(results.filePath("err"))};
}

// QFile::link makes a shortcut (.lnk) on Windows, which the file system does not follow.
bool make_symbolic_link(const QString& target, const QString& link) {
    const DWORD kind = QFileInfo(target).isDir() ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
    // wine answers success without making the link.
    return CreateSymbolicLinkW(QDir::toNativeSeparators(link).toStdWString().c_str(),
                               QDir::toNativeSeparators(target).toStdWString().c_str(),
                               kind | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
           QFileInfo(link).isSymLink();
}

QString control_characters_in_names_missing_reason() {
    return "Windows forbids control characters in file names";
}

// Seen with wine 8: CreateSymbolicLinkW answers success and leaves an empty file or folder.
QString symbolic_links_missing_reason() {
    return runs_under_wine() ? "wine makes an empty ordinary file or folder where Windows makes "
                               "a symbolic link"
                             : QString();
}

QString config_folder_in_home() {
    return "AppData/Roaming/wavrel-Converter";
}

std::pair<QByteArray, QString> config_variable_for(const QString& home) {
    return {"APPDATA", QDir::toNativeSeparators(QDir(home).filePath("AppData/Roaming"))};
}

QString home_variable_missing_reason() {
    return "Qt takes the home folder on Windows from the user's account, not from USERPROFILE";
}

// Windows' devices (NUL, CON) are names, not files in a folder that a link could reach.
QString endless_device() {
    return {};
}

QString endless_device_missing_reason() {
    return "Windows reaches its devices (NUL, CON) by name only, not through a path in a folder";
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

QString write_protection_missing_reason() {
    return "a folder's read-only flag does not keep Windows from writing into it";
}

// Windows words them in the language of its installation.
QString start_failure_words(bool) {
    return {};
}

QString name_missing_reason(const QString& name) {
    static const QRegularExpression forbidden(R"([<>:"|?*])");
    return name.contains(forbidden)
               ? QString(R"(Windows forbids the characters < > : " | ? * in file names)")
               : QString();
}

QString long_name_missing_reason(const QString& name) {
    return runs_under_wine() && name.toUtf8().size() > 255
               ? QString("wine keeps files on Linux, where this name of up to 255 UTF-16 units "
                         "takes more than 255 bytes")
               : QString();
}

QString shell_scripts_missing_reason() {
    return "Windows has no /bin/sh, and the Linux one that wine starts is no process wine can "
           "wait for";
}

QString search_path_with(const QString& folder) {
    wchar_t qt_core[MAX_PATH] = {};
    GetModuleFileNameW(module_at(reinterpret_cast<const void*>(&qVersion)), qt_core, MAX_PATH);
    const QString libraries = QFileInfo(QString::fromWCharArray(qt_core)).path();
    return QDir::toNativeSeparators(folder) + ';' + QDir::toNativeSeparators(libraries);
}

QString read_protection_missing_reason() {
    return "Qt's permissions on Windows set only the read-only flag, which does not keep a "
           "folder from being listed";
}

QString fake_screens_missing_reason() {
    return "Qt for Windows here has no offscreen platform (it needs FreeType), and wine drops "
           "the QT_QPA_PLATFORM and QT_SCALE_FACTOR that choose the fake screens";
}

QString undecodable_names_missing_reason() {
    return "Windows keeps file names as UTF-16 text: no name is a string of bytes it cannot read";
}

QString over_long_paths_missing_reason() {
    return "Windows takes paths of up to 32767 characters, and wine cannot make a longer one "
           "(Linux's limit of 4096 bytes applies beneath drive Z:)";
}

struct FileSizeLimit::Previous {};

FileSizeLimit::FileSizeLimit(qint64) {}

FileSizeLimit::~FileSizeLimit() = default;

QString FileSizeLimit::reason() const {
    return "Windows has no limit on the size of a process's writes";
}

// Windows has no per-process limit of open files to lower.
void limit_open_files(QProcess&, int) {}

QStringList processes_started_by(qint64 program, const QString&) {
    // The only programs the converter starts. Windows and wine keep the id of a parent that
    // has ended, and wine hands ids on to new processes: its own services (services.exe,
    // explorer.exe) name as their parent an early process whose id the program may now carry.
    static const QRegularExpression started_by_the_converter(
        "^(ffmpeg|ffprobe)\\.exe$", QRegularExpression::CaseInsensitiveOption);
    QStringList found;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return found;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (bool more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        const QString name = QString::fromWCharArray(entry.szExeFile);
        if (qint64(entry.th32ParentProcessID) == program &&
            started_by_the_converter.match(name).hasMatch()) {
            found << QString("%1: %2").arg(entry.th32ProcessID).arg(name);
        }
    }
    CloseHandle(snapshot);
    return found;
}

int children_named(const QByteArray& program) {
    const QString name = QString::fromUtf8(program) + ".exe";
    return int(processes_started_by(GetCurrentProcessId(), {})
                   .filter(QRegularExpression(": " + QRegularExpression::escape(name) + "$",
                                              QRegularExpression::CaseInsensitiveOption))
                   .size());
}

namespace {

// The test keeps running when it sends Ctrl+C to its own console; a handler is not passed
// on to the programs it starts, unlike ignoring Ctrl+C would be.
BOOL WINAPI survive_console_event(DWORD) {
    return TRUE;
}

// A console of the test's own, which the programs it starts share, as programs started
// from a console window do; a test run from ctest has none.
void share_a_console() {
    static const bool made = [] {
        FreeConsole();
        const bool allocated = AllocConsole();
        SetConsoleCtrlHandler(survive_console_event, TRUE);
        return allocated;
    }();
    Q_UNUSED(made);
}

} // namespace

QString stop_missing_reason(StopRequest request) {
    switch (request) {
    case StopRequest::Interrupt:
        return "Windows sends Ctrl+C to every program of a console, not to one alone";
    case StopRequest::Terminate:
        return "Windows asks a console program to end only by closing its console";
    case StopRequest::HangUp:
        return "a test cannot close the window of a console";
    case StopRequest::TerminalInterrupt:
        return {};
    case StopRequest::Break:
        return runs_under_wine() ? "wine sends Ctrl+Break to no console" : QString();
    }
    return {};
}

void prepare_for_stop(QProcess& process, StopRequest) {
    share_a_console();
    // Qt gives a program started without a visible console one of its own.
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* arguments) {
        arguments->flags &= ~DWORD(CREATE_NO_WINDOW);
    });
}

bool send_stop(const QProcess&, StopRequest request) {
    switch (request) {
    case StopRequest::TerminalInterrupt:
        return GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    case StopRequest::Break:
        return GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0);
    default:
        return false;
    }
}

struct OutputPipe::Ends {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
};

namespace {

void close_end(HANDLE& end) {
    if (end) {
        CloseHandle(end);
        end = nullptr;
    }
}

} // namespace

OutputPipe::OutputPipe(QProcess& process, Stream stream) : ends_(std::make_unique<Ends>()) {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(&ends_->read, &ends_->write, &inherited, 0)) {
        throw std::runtime_error("no pipe");
    }
    SetHandleInformation(ends_->read, HANDLE_FLAG_INHERIT, 0);
    const HANDLE write_end = ends_->write;
    process.setCreateProcessArgumentsModifier(
        [write_end, stream](QProcess::CreateProcessArguments* arguments) {
            (stream == Stream::Output ? arguments->startupInfo->hStdOutput
                                      : arguments->startupInfo->hStdError) = write_end;
        });
}

OutputPipe::~OutputPipe() {
    close_end(ends_->read);
    close_end(ends_->write);
}

void OutputPipe::close_writing_end() {
    close_end(ends_->write);
}

QString OutputPipe::read_until(const QString& text) {
    QByteArray read;
    char buffer[4096];
    DWORD got = 0;
    while (!QString::fromUtf8(read).contains(text) &&
           ReadFile(ends_->read, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        read.append(buffer, qsizetype(got));
    }
    return QString::fromUtf8(read);
}

void OutputPipe::close_reading_end() {
    close_end(ends_->read);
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
