#include "wavrel_converter/platform/regular_file.h"

#include <QFile>
#include <QFileInfo>

// Windows has no FIFOs in the file system, and its devices are not reached through paths in
// a folder; what remains to tell apart is a folder.
namespace wavrel::platform {

QString non_regular_kind(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() || info.isFile()) {
        return {};
    }
    return info.isDir() ? "ein Ordner" : "eine Datei besonderer Art";
}

bool open_regular(QFile& file, const QString& path) {
    file.setFileName(path);
    return file.open(QIODevice::ReadOnly);
}

} // namespace wavrel::platform
