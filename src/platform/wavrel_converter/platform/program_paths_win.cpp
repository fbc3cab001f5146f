#include "wavrel_converter/platform/program_paths.h"

namespace wavrel::platform {

QString home_variable() {
    return "USERPROFILE";
}

QString config_base_dir(const QDir& home) {
    return home.filePath("AppData/Roaming");
}

QString executable_suffix() {
    return ".exe";
}

QString system_name() {
    return "windows";
}

} // namespace wavrel::platform
