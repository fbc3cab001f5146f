#pragma once

#include <QDir>
#include <QString>

// Where the system keeps a user's files and how it names programs.
namespace wavrel::platform {

// The environment variable that names the home folder, for messages.
QString home_variable();

// The home folder as that variable names it, with "/" between components; empty or the root
// folder when it names none. Qt's own answer on Windows is the profile of the logged-on user,
// whatever USERPROFILE says, which would make the variable in messages a wrong hint.
QString home_path();

// The folder in which programs keep their users' configuration: %APPDATA% on Windows.
QString config_base_dir(const QDir& home);

// What the name of an executable ends with: ".exe" on Windows, nothing elsewhere.
QString executable_suffix();

// The system's name as releases name their assets: "windows", "macos" or "linux".
QString system_name();

} // namespace wavrel::platform
