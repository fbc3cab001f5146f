#pragma once

#include <QString>

class QFile;

// Reading a pipe waits for a writer and reading a device such as /dev/zero never ends, so
// everything the program reads from outside is first made sure to be a regular file.
namespace wavrel::platform {

// What the path names when it is there but is no regular file (symbolic links followed):
// a German phrase such as "eine Pipe (FIFO)" or "ein Gerät". Empty for a regular file and
// for a path at which nothing exists.
QString non_regular_kind(const QString& path);

// Opens the path for reading when it names a regular file. The open itself never waits (a
// pipe swapped in after a check cannot stall the program) and the opened file is looked at
// once more. False when the path cannot be opened or is no regular file.
bool open_regular(QFile& file, const QString& path);

} // namespace wavrel::platform
