#include "wavrel_converter/platform/process_tree.h"

#include "wavrel_converter/platform/file_names.h"

#include <QProcess>
#include <QVariant>
#include <memory>

#include <windows.h>

namespace wavrel::platform {

namespace {

// Where the child's job is kept on its QProcess.
constexpr char JOB_PROPERTY[] = "wavrel_job_object";

// A job of its own for one child: everything in it is ended when the last handle to the job
// closes, which happens when the QProcess goes and, should the program be killed, when
// Windows closes the program's handles.
HANDLE make_kill_on_close_job() {
    const HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job) {
        return nullptr;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

// The file for a child's standard input, which the child inherits; INVALID_HANDLE_VALUE for
// none and for one that cannot be opened.
HANDLE open_inheritable(const QString& path) {
    if (path.isEmpty()) {
        return INVALID_HANDLE_VALUE;
    }
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(reinterpret_cast<const wchar_t*>(unambiguous_path(path).utf16()),
                       GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       &inherited, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE job_of(const QProcess& process) {
    return reinterpret_cast<HANDLE>(process.property(JOB_PROPERTY).value<quintptr>());
}

} // namespace

void start_in_own_group(QProcess& process, const QString& standard_input) {
    // Qt opens a standard input file by a path in which "con.wav" is the console; the child
    // gets the file itself, opened here by its "\\?\" path, in place of the null device.
    process.setStandardInputFile(QProcess::nullDevice());
    const HANDLE input = open_inheritable(standard_input);
    if (!standard_input.isEmpty() && input == INVALID_HANDLE_VALUE) {
        process.setStandardInputFile(standard_input); // Qt's start fails and says why
    }
    if (input != INVALID_HANDLE_VALUE) {
        // The child has its own copy once it runs.
        QObject::connect(
            &process, &QProcess::started, &process, [input] { CloseHandle(input); },
            Qt::DirectConnection);
        QObject::connect(&process, &QProcess::errorOccurred, &process,
                         [input](QProcess::ProcessError error) {
                             if (error == QProcess::FailedToStart) {
                                 CloseHandle(input);
                             }
                         });
    }
    const HANDLE job = make_kill_on_close_job();
    // Where Windows puts the new process's handles; QProcess keeps them while it runs.
    auto created = std::make_shared<PROCESS_INFORMATION*>(nullptr);
    // A process group of its own: the console's Ctrl+C reaches the program, which ends its
    // children itself. With a job, the child starts suspended and runs only once it is in
    // the job, so that no moment remains in which the program could be killed and leave it.
    process.setCreateProcessArgumentsModifier(
        [job, created, input](QProcess::CreateProcessArguments* arguments) {
            if (input != INVALID_HANDLE_VALUE) {
                arguments->startupInfo->hStdInput = input;
            }
            arguments->flags |= CREATE_NEW_PROCESS_GROUP;
            if (job) {
                arguments->flags |= CREATE_SUSPENDED;
                *created = arguments->processInformation;
            }
        });
    if (!job) {
        return;
    }
    process.setProperty(JOB_PROPERTY, QVariant::fromValue(reinterpret_cast<quintptr>(job)));
    // QProcess reports the start from within start(), right after Windows made the process.
    QObject::connect(
        &process, &QProcess::started, &process,
        [job, created] {
            if (const PROCESS_INFORMATION* child = *created) {
                AssignProcessToJobObject(job, child->hProcess);
                ResumeThread(child->hThread);
            }
        },
        Qt::DirectConnection);
    QObject::connect(&process, &QObject::destroyed, [job] { CloseHandle(job); });
}

void end_process_tree(QProcess& process) {
    if (const HANDLE job = job_of(process)) {
        TerminateJobObject(job, 1);
    } else {
        process.kill();
    }
}

} // namespace wavrel::platform
