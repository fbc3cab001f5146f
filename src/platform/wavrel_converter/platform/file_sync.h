#pragma once

#include <system_error>

class QFileDevice;

namespace wavrel::platform {

// Empty when the data written to the open file has reached the disk, else the system's
// error. A network file system may report a lost write only here.
std::error_code sync_to_disk(QFileDevice& file);

} // namespace wavrel::platform
