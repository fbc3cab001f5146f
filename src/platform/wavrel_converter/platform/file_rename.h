#pragma once

#include <QString>
#include <system_error>

namespace wavrel::platform {

// Moves `from` to `to` within one file system. With `replace`, a file at `to` is replaced in
// one step. Without it, a file at `to` is never replaced, also not one that appears while
// the move runs where the file system can tell; the answer is then std::errc::file_exists.
// Empty on success, else the system's error.
std::error_code rename_file(const QString& from, const QString& to, bool replace);

} // namespace wavrel::platform
