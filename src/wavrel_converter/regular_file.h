#pragma once

#include <QString>

namespace wavrel::converter {

// What the path names when it is there but is no regular file (symbolic links followed):
// a German phrase such as "eine Pipe (FIFO)" or "ein Gerät". Empty for a regular file and
// for a path at which nothing exists. Reading a pipe or a device never ends, so a
// conversion asks this before it opens an input or hands it to FFmpeg.
QString non_regular_kind(const QString& path);

} // namespace wavrel::converter
