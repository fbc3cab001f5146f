/*
 * Runs fsync on the file's descriptor and, when that fails, wraps errno in the portable generic
 * category.
 */
#include "wavrel_converter/platform/file_sync.h"

#include <QFileDevice>

#include <cerrno>
#include <unistd.h>

namespace wavrel::platform {

std::error_code sync_to_disk(QFileDevice& file) {
    return ::fsync(file.handle()) == 0 ? std::error_code()
                                       : std::error_code(errno, std::generic_category());
}

} // namespace wavrel::platform
