#pragma once

#include <QFile>
#include <QString>
#include <QtGlobal>
#include <filesystem>

#include <taglib.h>
#include <tiostream.h>

namespace wavrel::metadata {

// The file TagLib reads and rewrites when it saves a tag. TagLib's own stream ignores what
// its writes return, so a full disk leaves a tag rewrite cut off while save() still reports
// success; this one checks every write, move and truncation, remembers the first failure
// and skips all writes after it, and finish() tells it. It also makes room for a grown tag
// in large moves: TagLib's own stream shifts everything after the tag a kilobyte at a time,
// which costs a fresh FFmpeg output a good part of a millisecond per second of audio.
class TagFileStream : public TagLib::IOStream {
public:
#if TAGLIB_MAJOR_VERSION >= 2
    using FilePosition = TagLib::offset_t;
    using Offset = TagLib::offset_t; // where a block to insert or remove starts
    using Size = size_t;
#else
    using FilePosition = long;
    using Offset = unsigned long;
    using Size = unsigned long;
#endif

    // Opens the file for reading and writing; isOpen() tells whether that worked.
    explicit TagFileStream(const QString& path);

    TagLib::FileName name() const override;
    TagLib::ByteVector readBlock(Size length) override;
    void writeBlock(const TagLib::ByteVector& data) override;
    // Replaces `replace` bytes at `start` with data, as TagLib's stream does.
    void insert(const TagLib::ByteVector& data, Offset start = 0, Size replace = 0) override;
    void removeBlock(Offset start = 0, Size length = 0) override;
    bool readOnly() const override;
    bool isOpen() const override;
    void seek(FilePosition offset, Position whence = Beginning) override;
    FilePosition tell() const override;
    FilePosition length() override;
    void truncate(FilePosition length) override;

    // After TagLib's save: throws wavrel::Error with the system's reason when a read, a write,
    // a move or a truncation failed; else answers the file's length as the writes left it.
    qint64 checked_length() const;

private:
    bool write_at(qint64 position, const char* data, qint64 size);
    bool read_at(qint64 position, char* data, qint64 size);
    // Moves the bytes [from, end of file) to `to`, piece by piece in the order that never
    // overwrites a piece not yet moved.
    bool move_rest(qint64 from, qint64 to);
    bool resize(qint64 size);
    void fail(const QString& reason);
    void fail_with_errno(int error);

    std::filesystem::path name_; // its c_str() is TagLib's file name on every system
    QFile file_;
    qint64 length_ = 0; // as the successful writes left it
    QString failure_;
};

} // namespace wavrel::metadata
