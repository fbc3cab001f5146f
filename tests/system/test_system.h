#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

// What the test fixtures do differently on each system: one source file per system beside
// this header, chosen by CMake, as for the program's own platform seam.
namespace wavrel::test::system {

// Why this system has no FIFOs in its file system, for a test's QSKIP; empty where it has.
QString fifos_missing_reason();

// Makes a FIFO at the path; false where it cannot.
bool make_fifo(const QString& path);

// Whether the tests run with the rights to mount file systems and to ignore permissions.
bool has_root_rights();

// Why this test process cannot mount file systems; empty where it can.
QString mounting_missing_reason();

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

// Whether the system keeps the file of a running program or of a loaded library from being
// deleted or overwritten while it runs (Windows); renaming it is allowed everywhere.
bool files_in_use_are_kept();

// A library that a program can load and hold, to copy into a program folder: Windows' own
// version.dll; empty where a loaded library does not keep its file.
QString library_to_hold();

// Sets the user's choice of light or dark windows where the system keeps it apart from the
// toolkit (Windows: AppsUseLightTheme in the registry; nothing removes it); answers what was
// there before, to put back. Why this cannot be done here: appearance_choice_missing_reason().
std::optional<int> set_light_theme_choice(std::optional<int> light);
QString appearance_choice_missing_reason();

// Why a test program cannot serve HTTPS to itself here (test::HttpsTestServer); empty where
// it can.
QString tls_server_missing_reason();

// What a tool printed and how it ended; an exit code of -1 when it did not run to its end.
struct ToolResult {
    int exit_code = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program and waits for it, as a program of this system is run.
inline ToolResult run_and_wait(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    const bool ended = process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit;
    return {ended ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

// Runs a tool of the machine that makes fixtures (openssl, minisign, zip, Python, rm) and waits
// for it. Under wine, which starts such Linux programs but can neither wait for them nor hand
// on their output, it runs through /bin/sh with its output and exit status in files, and a path
// on drive Z: in its arguments becomes the Linux path it stands for.
ToolResult run_machine_tool(const QString& program, const QStringList& arguments);

// Makes `link` a symbolic link to the file or folder `target`; false where it cannot.
bool make_symbolic_link(const QString& target, const QString& link);
// Why make_symbolic_link() makes no link here, for a test's QSKIP; empty where it does.
QString symbolic_links_missing_reason();

// Why a file name here cannot hold control characters; empty where it can.
QString control_characters_in_names_missing_reason();

// Where the program keeps its configuration below the home folder, when the system names no
// other place: ".config/wavrel-Converter", or Windows' "AppData/Roaming/wavrel-Converter".
QString config_folder_in_home();

// The environment variable through which a test points the program's configuration folder
// into `home` (config_folder_in_home() below it), and the value that does so: HOME on Unix,
// APPDATA on Windows.
std::pair<QByteArray, QString> config_variable_for(const QString& home);

// Why the home folder cannot be taken away from the program through a variable here; empty
// where it can.
QString home_variable_missing_reason();

// A device that never ends when read, such as /dev/zero; empty where the system reaches
// none through a path in a folder.
QString endless_device();
// Why endless_device() is empty on this system, for a test's QSKIP; empty where it is not.
QString endless_device_missing_reason();

// Runs `work` in a copy of this process that is then killed without any clean-up, as a
// killed program leaves its files, and returns the text `work` returned; empty when it
// failed. Why this system cannot do that, for QSKIP: killed_copy_missing_reason().
QString run_in_killed_copy(const std::function<QString()>& work);
QString killed_copy_missing_reason();

// Whether any process of the group that the process `leader` leads is still there; on
// Windows, whether the process itself is.
bool process_group_alive(qint64 leader);

// Words of the system's reason why a program cannot be started: `program_exists`, a file that
// is no program, else nothing at its path; empty where the words depend on the system's language.
QString start_failure_words(bool program_exists);

// Why folders cannot be made unwritable for this test process; empty where they can.
QString write_protection_missing_reason();

// Why this system cannot give a file or folder the name `name`; empty where it can.
QString name_missing_reason(const QString& name);

// Why a file cannot take the name `name`, which is within the length the system allows for a
// name; empty where it can.
QString long_name_missing_reason(const QString& name);

// Why a test cannot run a POSIX shell script (/bin/sh -c ...) as its child and wait for it;
// empty where it can.
QString shell_scripts_missing_reason();

// A search path (PATH) on which programs are found in `folder` and nowhere else, where a
// stand-in placed there still finds the libraries it was built with: on Windows those are
// looked for on the search path, so the folder of Qt's DLLs comes after `folder`.
QString search_path_with(const QString& folder);

// Why folders cannot be made unreadable for this test process; empty where they can.
QString read_protection_missing_reason();

// Why the window tests cannot run on the fake screens CTest chooses for them (Qt's offscreen
// platform with a screen of a given size, and a scale factor); empty where they can.
QString fake_screens_missing_reason();

// Why this system has no file names that are bytes it cannot read as text (a Latin-1 name on
// a UTF-8 system); empty where it has.
QString undecodable_names_missing_reason();

// Why a test cannot make a path longer than this system lets programs use; empty where it can.
QString over_long_paths_missing_reason();

// Lets every write of this process stop at `bytes` while it lives, as a full disk would;
// where the system has no such limit, reason() says so and nothing is limited.
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    QString reason() const;

private:
    struct Previous;
    std::unique_ptr<Previous> previous_;
};

// Lets `process`, not yet started, open at most `count` files at once; where the system has no
// such limit, it opens as many as it likes.
void limit_open_files(QProcess& process, int count);

// The processes that `program` started and that still run, one line each: on Unix found by
// their command line mentioning `mentioned` (the children of a killed program get another
// parent), on Windows by their parent and by being an ffmpeg.exe or ffprobe.exe (Windows
// keeps the id of a parent that has gone, and wine tells no command lines).
QStringList processes_started_by(qint64 program, const QString& mentioned);

// How many processes named `program` this process started and that still run.
int children_named(const QByteArray& program);

// How a program is asked from outside to stop, as a user or the system asks it.
enum class StopRequest {
    Interrupt,         // Ctrl+C to the program alone
    Terminate,         // a request to end it
    HangUp,            // its terminal closed
    TerminalInterrupt, // Ctrl+C typed into its terminal or console: it and its children
    Break,             // Ctrl+Break in a console
};

// Why this system cannot send `request`; empty where it can.
QString stop_missing_reason(StopRequest request);

// Readies `process`, not yet started, to receive `request`.
void prepare_for_stop(QProcess& process, StopRequest request);

// Sends `request` to the started `process`; false when the system refused.
bool send_stop(const QProcess& process, StopRequest request);

// A pipe that a started program gets as its standard output or error, and whose reading end
// the test closes when it likes, as a reader that goes away (`wavrel-cli ... | head`).
class OutputPipe {
public:
    enum class Stream { Output, Error };
    // Hands the writing end to `process`, not yet started, as its `stream`.
    OutputPipe(QProcess& process, Stream stream);
    ~OutputPipe();
    OutputPipe(const OutputPipe&) = delete;
    OutputPipe& operator=(const OutputPipe&) = delete;
    // Lets go of this process's copy of the writing end, once the program has started.
    void close_writing_end();
    // Reads until `text` has come or the writers are gone; all that came.
    QString read_until(const QString& text);
    void close_reading_end();

private:
    struct Ends;
    std::unique_ptr<Ends> ends_;
};

} // namespace wavrel::test::system
