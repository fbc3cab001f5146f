#include "wavrel_converter/platform/process_tree.h"

#include <QProcess>
#include <QVariant>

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

HANDLE job_of(const QProcess& process) {
    return reinterpret_cast<HANDLE>(process.property(JOB_PROPERTY).value<quintptr>());
}

} // namespace

void start_in_own_group(QProcess& process) {
    // A process group of its own: the console's Ctrl+C reaches the program, which ends its
    // children itself.
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* arguments) {
        arguments->flags |= CREATE_NEW_PROCESS_GROUP;
    });
    const HANDLE job = make_kill_on_close_job();
    if (!job) {
        return;
    }
    process.setProperty(JOB_PROPERTY, QVariant::fromValue(reinterpret_cast<quintptr>(job)));
    // QProcess reports the start from within start(), before the child could have started
    // children of its own (FFmpeg starts none); they would join its job anyway.
    QObject::connect(
        &process, &QProcess::started, &process,
        [&process, job] {
            const HANDLE child = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE,
                                             DWORD(process.processId()));
            if (child) {
                AssignProcessToJobObject(job, child);
                CloseHandle(child);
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
