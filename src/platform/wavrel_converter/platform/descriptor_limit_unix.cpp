/*
 * Reports the soft limit, the one the system enforces, rather than the hard limit up to which it
 * may be raised.
 */
#include "wavrel_converter/platform/descriptor_limit.h"

#include <algorithm>
#include <limits>

#include <sys/resource.h>

namespace wavrel::platform {

std::optional<qint64> open_file_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return std::nullopt;
    }
    // rlim_t can be unsigned and 64 bits wide; the clamp keeps a huge limit from turning negative
    // in qint64.
    return qint64(std::min<rlim_t>(limit.rlim_cur, std::numeric_limits<qint64>::max()));
}

} // namespace wavrel::platform
