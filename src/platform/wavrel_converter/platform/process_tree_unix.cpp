#include "wavrel_converter/platform/process_tree.h"

#include <QProcess>

#include <csignal>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace wavrel::platform {

void start_in_own_group(QProcess& process, const QString& standard_input) {
    process.setStandardInputFile(standard_input.isEmpty() ? QProcess::nullDevice()
                                                          : standard_input);
#ifdef Q_OS_LINUX
    // Should the program be killed, the kernel ends the child with it.
    const pid_t program = ::getpid();
    process.setChildProcessModifier([program] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != program) {
            ::_exit(127);
        }
    });
#else
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
#endif
}

void end_process_tree(QProcess& process) {
    // The child leads its own group; whatever it started goes with it.
    if (const qint64 pid = process.processId(); pid > 0) {
        ::kill(-pid_t(pid), SIGKILL);
    }
}

} // namespace wavrel::platform
