#pragma once

#include <QProcess>
#include <QStringList>
#include <chrono>
#include <stop_token>

// The FFmpeg programs as child processes: started out of reach of the terminal, waited for in
// steps that look at the stop, and ended together with everything they started.
namespace wavrel::converter {

// Starts the argument vector (program first) in a process group of its own, with standard
// input from `standard_input` (a file the child reads as "pipe:0") or else the null device.
// Throws wavrel::Error naming the program when it cannot start.
void start_child(QProcess& process, const QStringList& arguments,
                 const QString& standard_input = {});

// Ends the child and its process group at once and waits until it is gone.
void end_child(QProcess& process);

enum class ChildWait { finished, stopped, timed_out };

// Waits until the child has ended, at most `limit`. A stop request or the limit ends the child
// (end_child) and answers stopped or timed_out; the stop is looked at every few tenths of a
// second, so a stopped run never waits for a child that does not answer.
ChildWait wait_for_child(QProcess& process, std::stop_token stop, std::chrono::milliseconds limit);

} // namespace wavrel::converter
