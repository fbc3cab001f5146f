#include "wavrel_converter/platform/program_paths.h"

namespace wavrel::platform {

namespace {

// Qt 6.4's regular expressions give each thread that matches with PCRE2's JIT a stack of its
// own, which is freed with a broken pointer when a standard-library worker thread ends under
// MinGW (a crash at the end of a batch). The interpreter matches the same. Qt reads this
// setting once, at its first regular expression, so it is set before main() runs; every
// program and test links this file, which names the configuration folder.
[[maybe_unused]] const bool regular_expressions_interpreted = [] {
    qputenv("QT_ENABLE_REGEXP_JIT", "0");
    return true;
}();

} // namespace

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
