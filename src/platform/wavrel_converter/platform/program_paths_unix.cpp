/*
 * Answers with fixed names, chosen at compile time between macOS and all other Unix systems; both
 * configuration folders are built below the home folder passed in.
 */
#include "wavrel_converter/platform/program_paths.h"

namespace wavrel::platform {

QString home_variable() {
    return "HOME";
}

QString home_path() {
    return QDir::homePath();
}

QString config_base_dir(const QDir& home) {
#ifdef Q_OS_MACOS
    return home.filePath("Library/Application Support");
#else
    return home.filePath(".config");
#endif
}

QString executable_suffix() {
    return {};
}

QString system_name() {
#ifdef Q_OS_MACOS
    return "macos";
#else
    return "linux";
#endif
}

} // namespace wavrel::platform
