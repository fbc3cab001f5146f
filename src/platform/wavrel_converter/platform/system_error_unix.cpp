/*
 * Wraps errno, so call it before anything else changes errno.
 */
#include "wavrel_converter/platform/system_error.h"

#include <cerrno>

namespace wavrel::platform {

std::error_code last_system_error() {
    return {errno, std::generic_category()};
}

} // namespace wavrel::platform
