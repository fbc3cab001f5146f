#pragma once

#include <QString>

class QProcess;

namespace wavrel::platform {

// Called before the process is started: it will lead a group of its own, out of reach of a
// terminal's Ctrl+C, so that the program alone decides how it ends; and it must never
// outlive the program, also when the program is killed. Its standard input is the file
// `standard_input`, opened by its unambiguous path (see file_names.h), or the null device.
void start_in_own_group(QProcess& process, const QString& standard_input = {});

// Ends a process started that way, and everything it started, at once.
void end_process_tree(QProcess& process);

} // namespace wavrel::platform
