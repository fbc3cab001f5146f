/*
 * Translates the calling thread's last Windows error into a std::error_code by searching a small
 * table. A listed code becomes a std::errc in the generic category, so several Windows codes can
 * share one portable meaning; an unlisted one keeps its number in the system category.
 */
#include "wavrel_converter/platform/system_error.h"

#include <windows.h>

namespace wavrel::platform {

namespace {

struct PortableError {
    DWORD windows;
    std::errc portable;
};

// The cases the program names in German or acts on; the rest keep Windows' own text.
constexpr PortableError PORTABLE_ERRORS[] = {
    {ERROR_FILE_EXISTS, std::errc::file_exists},
    {ERROR_ALREADY_EXISTS, std::errc::file_exists},
    {ERROR_FILE_NOT_FOUND, std::errc::no_such_file_or_directory},
    {ERROR_PATH_NOT_FOUND, std::errc::no_such_file_or_directory},
    {ERROR_ACCESS_DENIED, std::errc::permission_denied},
    {ERROR_SHARING_VIOLATION, std::errc::device_or_resource_busy},
    {ERROR_LOCK_VIOLATION, std::errc::device_or_resource_busy},
    {ERROR_USER_MAPPED_FILE, std::errc::device_or_resource_busy},
    {ERROR_DISK_FULL, std::errc::no_space_on_device},
    {ERROR_HANDLE_DISK_FULL, std::errc::no_space_on_device},
    {ERROR_WRITE_PROTECT, std::errc::read_only_file_system},
    {ERROR_FILENAME_EXCED_RANGE, std::errc::filename_too_long},
    {ERROR_TOO_MANY_OPEN_FILES, std::errc::too_many_files_open},
    {ERROR_DIRECTORY, std::errc::not_a_directory},
};

} // namespace

// Call it right after the failure, since later calls may overwrite the value.
// ERROR_LOCK_VIOLATION, for example, comes back equal to std::errc::device_or_resource_busy.
std::error_code last_system_error() {
    const DWORD error = GetLastError();
    for (const PortableError& known : PORTABLE_ERRORS) {
        if (known.windows == error) {
            return std::make_error_code(known.portable);
        }
    }
    return {int(error), std::system_category()};
}

} // namespace wavrel::platform
