#include "wavrel_converter/platform/program_paths.h"

namespace wavrel::platform {

QString home_variable() {
    return "USERPROFILE";
}

QString home_path() {
    const QString profile = qEnvironmentVariable("USERPROFILE");
    return profile.isEmpty() ? QString() : QDir::cleanPath(QDir::fromNativeSeparators(profile));
}

// %APPDATA%, which a domain may point elsewhere (folder redirection); its usual place in the
// profile when it is not set.
QString config_base_dir(const QDir& home) {
    const QString roaming = qEnvironmentVariable("APPDATA");
    if (!roaming.isEmpty() && QDir::isAbsolutePath(roaming)) {
        return QDir::fromNativeSeparators(roaming);
    }
    return home.filePath("AppData/Roaming");
}

QString executable_suffix() {
    return ".exe";
}

QString system_name() {
    return "windows";
}

} // namespace wavrel::platform
