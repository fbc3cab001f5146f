#pragma once

#include <QString>
#include <functional>

// wavrel-cli --update: the window's " Update prüfen" without the question, for scripts and
// for trying a release from a terminal. The same engine code checks, downloads, verifies and
// installs.
namespace wavrel::cli {

struct UpdateOutput {
    std::function<void(const QString&)> result;  // the closing line, standard output
    std::function<void(const QString&)> message; // progress, standard error
    std::function<void(const QString&)> error;   // a failure's reason, standard error
};

enum class UpdateOutcome { Installed, UpToDate, Failed, Interrupted };

// Looks for a newer release and installs it into the program folder. A folder the program
// cannot write (a system package) is refused with the package manager's word, before the
// server is asked. Ctrl+C ends the attempt before it replaces any file.
UpdateOutcome self_update(const UpdateOutput& output);

} // namespace wavrel::cli
