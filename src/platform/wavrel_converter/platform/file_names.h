#pragma once

#include <QByteArray>
#include <QString>
#include <filesystem>

// File names as the system's calls and the libraries take them. Qt's paths are UTF-16 text;
// Linux and macOS name files by bytes in the locale's encoding, Windows by UTF-16.
namespace wavrel::platform {

// The path for std::filesystem and for TagLib, whose file name is the path's c_str().
std::filesystem::path native_path(const QString& path);

// The path absolute, in the system's notation, and in the form that reaches the file it names:
// on Windows "\\?\C:\…", where a name such as "con.wav" (copied from another system) is no
// device and paths may pass the old limit of 260 characters. For this program's own reads and
// for the paths FFmpeg and FFprobe get.
QString unambiguous_path(const QString& path);

// The path as libzip's zip_open takes it.
QByteArray libzip_file_name(const QString& path);

// How much of the file system's limit of 255 a file name uses: bytes on Linux and macOS,
// UTF-16 units on Windows.
qsizetype name_length(const QString& name);

// An archive entry's name in the notation of this system's paths, '/' separated. On
// Windows a backslash separates too and a drive letter in front is dropped; elsewhere a
// backslash is a character of the name.
QString archive_entry_path(const QString& entry_name);

} // namespace wavrel::platform
