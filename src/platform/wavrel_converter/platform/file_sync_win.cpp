#include "wavrel_converter/platform/file_sync.h"

#include "wavrel_converter/platform/system_error.h"

#include <QFileDevice>

#include <io.h>
#include <windows.h>

namespace wavrel::platform {

std::error_code sync_to_disk(QFileDevice& file) {
    // Qt hands out a C run-time descriptor for its Windows handle; FlushFileBuffers wants
    // the handle, opened for writing.
    const intptr_t handle = _get_osfhandle(file.handle());
    if (handle == -1) {
        return std::make_error_code(std::errc::bad_file_descriptor);
    }
    return FlushFileBuffers(reinterpret_cast<HANDLE>(handle)) ? std::error_code()
                                                              : last_system_error();
}

} // namespace wavrel::platform
