#pragma once

#include "wavrel_converter/common/json.h"

#include <QByteArrayView>
#include <QString>
#include <functional>
#include <initializer_list>

// The program's own JSON files (settings.json, history.json, config.json): read without
// trusting what lies at the path, replaced only by complete documents, and changed under a
// lock file so that several running programs never lose each other's changes.
namespace wavrel::json_file {

// No file of the program comes near this; a larger one is not one of ours.
inline constexpr qint64 MAX_FILE_SIZE = 64 * 1024 * 1024;

enum class Found {
    Absent,     // nothing at the path
    NotRegular, // a folder, a pipe, a device or the like; never opened
    Unreadable, // a regular file that cannot be read, is too large or holds no usable JSON
    Document,
};

struct ReadResult {
    Found found = Found::Absent;
    Json document; // the content when found is Document
};

// Reads the document at `path`. Opens only regular files, never blocks on one that is
// swapped for a pipe and reads at most MAX_FILE_SIZE bytes. A stop request ends the parsing
// of a large file early; the file then counts as Unreadable.
ReadResult read(const QString& path, std::stop_token stop = {});

struct BytesRead {
    Found found = Found::Absent; // Document: `content` holds the bytes, not yet checked as JSON
    QByteArray content;
};

// The bytes of the file at `path`, read with the same care as read().
BytesRead read_bytes(const QString& path);

// Replaces the file at `path` with the document, or creates it. The old file stays intact
// unless the new one is complete and synced to the disk. A folder, pipe or device at the
// path is never replaced. Throws wavrel::Error naming the file and the reason.
void write(const QString& path, const Json& document);

// Like write(), with the pieces one after the other as the file's content.
void write_bytes(const QString& path, std::initializer_list<QByteArrayView> pieces);

// A free name beside `path` for a file kept from it: "<path>.<word>-2026-12-17-101500", with
// "-2", "-3" ... added when that is taken.
QString dated_path(const QString& path, const QString& word);

// Moves an unreadable file out of the way under dated_path(path, "unlesbar"), keeping its
// bytes for a rescue by hand instead of writing over them; answers where it went. Throws
// wavrel::Error naming both places when it cannot be moved.
QString set_aside_unreadable(const QString& path);

// Runs `change` while this process holds the lock file beside `path` ("<path>.lock"). A lock
// left behind by a program that ended is taken over. Throws wavrel::Error naming the file
// when the lock cannot be had in time; `change` then does not run.
void locked(const QString& path, const std::function<void()>& change);

} // namespace wavrel::json_file
