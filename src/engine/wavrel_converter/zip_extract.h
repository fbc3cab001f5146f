#pragma once

#include <QString>

// Unpacks ZIP archives so that no entry can land outside the target folder.
namespace wavrel::archive {

// Unpacks every entry of the archive at `zip_path` into `target_dir` (created when
// missing). Entry names are reduced with _safe_entry_path; folder entries make folders;
// files get the current time and default permissions, plus the execute bits that an
// entry made on a Unix system stores.
// Throws wavrel::Error on a damaged or encrypted archive, on a path that is not a regular
// file, and on an entry that cannot be read or written.
void extract_zip(const QString& zip_path, const QString& target_dir);

} // namespace wavrel::archive
