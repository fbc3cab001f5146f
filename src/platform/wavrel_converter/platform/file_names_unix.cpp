/*
 * Turns Qt's text paths into the bytes system calls take, mostly through QFile::encodeName;
 * archive names pass unchanged, since '/' is already the separator.
 */
#include "wavrel_converter/platform/file_names.h"

#include <QFile>
#include <QFileInfo>

namespace wavrel::platform {

std::filesystem::path native_path(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString unambiguous_path(const QString& path) {
    return QFileInfo(path).absoluteFilePath();
}

QByteArray libzip_file_name(const QString& path) {
    return QFile::encodeName(path);
}

// On Linux with a UTF-8 locale, "ä.wav" counts as 6 when the "ä" is one character, since it takes
// two bytes.
qsizetype name_length(const QString& name) {
    return QFile::encodeName(name).size();
}

QString archive_entry_path(const QString& entry_name) {
    return entry_name;
}

} // namespace wavrel::platform
