#include "wavrel_converter/platform/file_identity.h"

#include <QDir>

#include <windows.h>

namespace wavrel::platform {

QString file_identity(const QString& path) {
    // No rights to the data are asked for, so a file another program holds open answers too;
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened as well.
    const QString native = QDir::toNativeSeparators(path);
    const HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(native.utf16()), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return {};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    if (!known) {
        return {};
    }
    // A hard link shares the index on its volume; the serial tells volumes apart.
    const quint64 index = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return QString("volume %1 file %2").arg(info.dwVolumeSerialNumber).arg(index);
}

} // namespace wavrel::platform
