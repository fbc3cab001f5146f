/*
 * Creates a folder path and turns a failure into a German Error. The system reports through an
 * error code, and the path is looked at again only after a failure, to word the reason.
 */
#include "wavrel_converter/common/folder.h"

#include "wavrel_converter/common/error.h"
#include "wavrel_converter/platform/file_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <system_error>

namespace wavrel {

namespace {

QString failure_reason(const QString& path, const std::error_code& error) {
    // This finds a file only at `path` itself; one in place of a parent folder leaves the reason
    // to the system's code.
    if (const QFileInfo info(path); info.exists() && !info.isDir()) {
        return "Dort liegt bereits eine Datei dieses Namens.";
    }
    return system_reason(error);
}

} // namespace

void make_folder(const QString& path, const QString& what) {
    std::error_code error;
    std::filesystem::create_directories(platform::native_path(path), error);
    if (error) {
        throw Error(QString("%1 %2 konnte nicht angelegt werden: %3")
                        .arg(what, QDir::toNativeSeparators(path), failure_reason(path, error)));
    }
}

} // namespace wavrel
