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

// A program that reads the file holds its name for a moment (a second run reading
// settings.json, a virus scanner), and Windows refuses to replace it meanwhile: the
// replacement is tried again for this long before the refusal counts. Twenty runs of the
// command line started at once on a busy machine kept settings.json open, one after the
// other, for more than two seconds.
constexpr int REPLACE_TRIES = 200;
constexpr DWORD REPLACE_PAUSE_MS = 50;

} // namespace

std::error_code rename_file(const QString& from, const QString& to, bool replace) {
    const std::wstring source = native(from);
    const std::wstring target = native(to);
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists, in one step.
    const DWORD flags = replace ? MOVEFILE_REPLACE_EXISTING : 0;
    std::error_code error;
    for (int attempt = 1;; ++attempt) {
        if (MoveFileExW(source.c_str(), target.c_str(), flags)) {
            return {};
        }
        error = last_system_error();
        const bool refused_for_now =
            error == std::errc::permission_denied || error == std::errc::device_or_resource_busy;
        if (!replace || !refused_for_now || attempt == REPLACE_TRIES) {
            break;
        }
        Sleep(REPLACE_PAUSE_MS);
    }
    if (replace && error == std::errc::permission_denied && held_open_by_another_program(target)) {
        return std::make_error_code(std::errc::device_or_resource_busy);
    }
    return error;
}

} // namespace wavrel::platform
