/*
 * Creates a folder together with its missing parents and turns a failure into an Error whose
 * German text ends in the reason.
 */
#include "folder.h"

#include "error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <system_error>

namespace wavrel {

namespace {

QString failure_reason(const QString& path, const std::error_code& error) {
    // Asked once creation has failed: a file in the folder's place gets words of its own, and
    // other causes keep the system's.
    if (const QFileInfo info(path); info.exists() && !info.isDir()) {
        return "Dort liegt bereits eine Datei dieses Namens.";
    }
    return system_reason(error);
}

} // namespace

std::filesystem::path native_path(const QString& path) {
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

void make_folder(const QString& path, const QString& what) {
    std::error_code error;
    std::filesystem::create_directories(native_path(path), error);
    // The error_code overload reports through this value, so callers meet Error and not
    // filesystem_error.
    if (error) {
        throw Error(QString("%1 %2 konnte nicht angelegt werden: %3")
                        .arg(what, QDir::toNativeSeparators(path), failure_reason(path, error)));
    }
}

} // namespace wavrel
