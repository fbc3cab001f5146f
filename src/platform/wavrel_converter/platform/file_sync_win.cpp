#include "wavrel_converter/platform/file_sync.h"

#include "wavrel_converter/platform/system_error.h"

#include <QDir>
#include <QFileDevice>

#include <io.h>
#include <windows.h>

namespace wavrel::platform {

namespace {

std::error_code flush(HANDLE handle) {
    return FlushFileBuffers(handle) ? std::error_code() : last_system_error();
}

} // namespace

std::error_code sync_to_disk(QFileDevice& file) {
    // FlushFileBuffers wants a handle opened for writing; the file's data is the same through
    // any handle, so a file open for reading only is flushed through a second one.
    if (!file.openMode().testFlag(QIODevice::WriteOnly)) {
        const QString native = QDir::toNativeSeparators(file.fileName());
        const HANDLE writer =
            CreateFileW(reinterpret_cast<const wchar_t*>(native.utf16()), GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (writer == INVALID_HANDLE_VALUE) {
            return last_system_error();
        }
        const std::error_code error = flush(writer);
        CloseHandle(writer);
        return error;
    }
    // Qt hands out a C run-time descriptor for its Windows handle.
    const intptr_t handle = _get_osfhandle(file.handle());
    if (handle == -1) {
        return std::make_error_code(std::errc::bad_file_descriptor);
    }
    return flush(reinterpret_cast<HANDLE>(handle));
}

} // namespace wavrel::platform
