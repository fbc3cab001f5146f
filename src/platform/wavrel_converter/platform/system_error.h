#pragma once

#include <system_error>

namespace wavrel::platform {

// The error the last failed system call left behind. Where the system's number has a
// portable counterpart (a file that exists, a file in use, a full disk, no rights, ...) it
// is given as that std::errc, so that callers tell such cases apart and name them in German
// the same way on every system; anything else keeps the system's own code and text.
std::error_code last_system_error();

} // namespace wavrel::platform
