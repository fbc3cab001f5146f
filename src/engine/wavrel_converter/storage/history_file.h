#pragma once

#include "wavrel_converter/common/json.h"

#include <QString>
#include <optional>

// history.json on the disk: a JSON array that grows by one entry per run. An entry is added
// to the file's bytes as they are, without parsing the whole history into a document and
// writing it out again, and the file never grows past what json_file reads.
namespace wavrel::history_file {

// After the oldest entries had to be archived, the history keeps at most this much, so that
// the next archiving is tens of thousands of runs away instead of at the next run.
inline constexpr qint64 KEPT_AFTER_ARCHIVING = 32 * 1024 * 1024;

struct Appended {
    // Where an unreadable history was moved before a new one began.
    std::optional<QString> set_aside;
    // Where the oldest entries went because the history would have passed the size limit.
    std::optional<QString> archived_to;
};

// Appends `entry` to the JSON array in the file at `path`; the caller holds the file's
// lock. An absent file counts as an empty history. A file that cannot be read or holds no
// JSON array is moved aside first (json_file::set_aside_unreadable) and a new history
// begins. When the entry would take the file past json_file::MAX_FILE_SIZE, the oldest
// entries go to a new file beside it ("history.json.archiv-2026-12-17-101500", a JSON array
// of the same form) until at most KEPT_AFTER_ARCHIVING bytes stay with the new entry.
// Every file is written whole through json_file::write_bytes: a crash leaves each complete,
// at worst with archived entries still in the history as well. A folder, pipe or device at
// the path is left alone and the entry refused. Throws wavrel::Error naming the file and
// the reason.
Appended append(const QString& path, const Json& entry);

} // namespace wavrel::history_file
