#include "wavrel_converter/platform/descriptor_limit.h"

namespace wavrel::platform {

// Child processes' pipes and Qt's files are handles, of which a process may hold millions.
std::optional<qint64> open_file_limit() {
    return std::nullopt;
}

} // namespace wavrel::platform
