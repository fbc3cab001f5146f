/*
 * Converts Qt paths to the forms Windows calls and libraries take; most of the work is choosing
 * the right prefix for extended-length paths.
 */
#include "wavrel_converter/platform/file_names.h"

#include <QDir>
#include <QFileInfo>

namespace wavrel::platform {

std::filesystem::path native_path(const QString& path) {
    return std::filesystem::path(path.toStdWString());
}

// Cleaning and native separators must come before the prefix, because Windows no longer resolves
// ".." or '/' behind it: "C:/a/../b.wav" becomes "\\?\C:\b.wav".
QString unambiguous_path(const QString& path) {
    const QString absolute =
        QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    // A path that already carries such a prefix would be broken by a second one.
    if (absolute.startsWith(R"(\\?\)") || absolute.startsWith(R"(\\.\)")) {
        return absolute;
    }
    if (absolute.startsWith(R"(\\)")) {
        // mid(2) drops the two leading backslashes, so "\\server\share\a.wav" becomes
        // "\\?\UNC\server\share\a.wav".
        return R"(\\?\UNC\)" + absolute.mid(2); // \\server\share
    }
    return R"(\\?\)" + absolute;
}

QByteArray libzip_file_name(const QString& path) {
    return path.toUtf8(); // libzip takes UTF-8 file names on Windows
}

qsizetype name_length(const QString& name) {
    return name.size();
}

// Only the notation changes: "C:\dir\a.txt" becomes "/dir/a.txt", with the leading slash kept, and
// ".." components stay in place.
QString archive_entry_path(const QString& entry_name) {
    QString path = entry_name;
    path.replace('\\', '/');
    if (path.size() >= 2 && path[1] == ':' && path[0].isLetter()) {
        path.remove(0, 2);
    }
    return path;
}

} // namespace wavrel::platform
