#include "wavrel_converter/platform/file_rename.h"

#include "wavrel_converter/platform/system_error.h"

#include <QDir>

#include <windows.h>

namespace wavrel::platform {

namespace {

std::wstring native(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

// Windows refuses to replace a file that another program holds open without sharing its
// deletion, and says only "access denied". Whether that was the reason is asked by opening
// the target for deletion as the replacement would.
bool held_open_by_another_program(const std::wstring& path) {
    const HANDLE file = CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

} // namespace

std::error_code rename_file(const QString& from, const QString& to, bool replace) {
    const std::wstring source = native(from);
    const std::wstring target = native(to);
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists, in one step.
    const DWORD flags = replace ? MOVEFILE_REPLACE_EXISTING : 0;
    if (MoveFileExW(source.c_str(), target.c_str(), flags)) {
        return {};
    }
    const std::error_code error = last_system_error();
    if (replace && error == std::errc::permission_denied && held_open_by_another_program(target)) {
        return std::make_error_code(std::errc::device_or_resource_busy);
    }
    return error;
}

} // namespace wavrel::platform
