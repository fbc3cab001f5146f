#pragma once

#include "wavrel_converter/update/update_transaction.h"

#include <QString>
#include <QStringList>

// Unpacks a verified update archive into the staging folder: only the files its manifest
// names, within the limits, and only when the result is a complete release.
namespace wavrel::updater {

// Bounds for what an archive may make the program write; far above a real release (26 MB
// zipped, 39 files), far below what would hurt.
struct UpdateLimits {
    qint64 max_download_bytes = 512LL * 1024 * 1024;
    qint64 max_unpacked_bytes = 2048LL * 1024 * 1024;
    qint64 max_entries = 10'000;
};

struct StagingRules {
    UpdateLimits limits;
    // ".exe" on Windows, empty elsewhere.
    QString executable_suffix;
    // The program files that must be in the release, executable, before anything is
    // replaced, relative to the program folder.
    QStringList programs;
    // Standalone mode installs only the release's executable, under this name (that of the
    // running executable); empty in directory mode, which installs every manifest file.
    QString standalone_target;
};

// Checks the archive at folders.download against the limits (before writing anything) and
// the free space of the program folder's file system, unpacks the release's files into
// folders.staging, and answers their paths relative to the program folder. A staged file
// keeps the execute bits of the file it will replace, so that a program packed without
// them stays startable. Throws wavrel::Error with a German reason; "Das Update ist
// unvollständig …" when the manifest, a file it names or a program is missing.
QStringList stage_release(const UpdateFolders& folders, const StagingRules& rules);

} // namespace wavrel::updater
