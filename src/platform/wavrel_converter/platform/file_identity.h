#pragma once

#include <QString>

namespace wavrel::platform {

// A text that names the file itself rather than the path to it: two paths that reach one
// file through a hard link or a bind mount answer the same. Empty when nothing is there.
QString file_identity(const QString& path);

} // namespace wavrel::platform
