#include "wavrel_converter/platform/regular_file.h"

#include "wavrel_converter/platform/file_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

// Windows has no FIFOs in the file system, and its devices are not reached through paths in
// a folder; what remains to tell apart is a folder.
namespace wavrel::platform {

QString non_regular_kind(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() || info.isFile()) {
        return {};
    }
    return info.isDir() ? "ein Ordner" : "eine Datei besonderer Art";
}

// Opened sharing deletion too: another run may put a new settings.json or history.json in
// the file's place while this one reads it, which Qt's own open would refuse it for as long
// as the file is open.
bool open_regular(QFile& file, const QString& path) {
    file.setFileName(path);
    const HANDLE handle =
        CreateFileW(reinterpret_cast<const wchar_t*>(unambiguous_path(path).utf16()), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Qt's open fails too, and says why.
        return file.open(QIODevice::ReadOnly);
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY);
    if (descriptor < 0) {
        CloseHandle(handle);
        return false;
    }
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        _close(descriptor);
        return false;
    }
    return true;
}

} // namespace wavrel::platform
