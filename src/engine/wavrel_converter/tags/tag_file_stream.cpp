#include "wavrel_converter/tags/tag_file_stream.h"

#include "wavrel_converter/common/error.h"
#include "wavrel_converter/platform/file_names.h"

#include <algorithm>
#include <cerrno>

namespace wavrel::metadata {

namespace {

// Large enough that the moves cost few system calls, small enough to stay out of the way
// of the memory a batch of several workers needs.
constexpr qint64 MOVE_PIECE = 1 << 20;

} // namespace

TagFileStream::TagFileStream(const QString& path)
    : name_(platform::native_path(path)), file_(path) {
    // Unbuffered, so that every write reaches the system at once and its failure shows at
    // the write that meets it, with errno still telling why.
    if (file_.open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered)) {
        length_ = file_.size();
    }
}

TagLib::FileName TagFileStream::name() const {
    return name_.c_str();
}

bool TagFileStream::readOnly() const {
    return !file_.isWritable();
}

bool TagFileStream::isOpen() const {
    return file_.isOpen();
}

TagLib::ByteVector TagFileStream::readBlock(Size length) {
    // A length read from a damaged header may lie far beyond the file; TagLib's own stream
    // caps it as well.
    const qint64 available = std::max<qint64>(length_ - file_.pos(), 0);
    const qint64 wanted = length > Size(available) ? available : qint64(length);
    if (wanted == 0) {
        return {};
    }
    TagLib::ByteVector block(static_cast<unsigned int>(wanted), '\0');
    errno = 0;
    const qint64 got = file_.read(block.data(), wanted);
    if (got < 0) {
        fail_with_errno(errno);
        return {};
    }
    block.resize(static_cast<unsigned int>(got));
    return block;
}

void TagFileStream::writeBlock(const TagLib::ByteVector& data) {
    write_at(file_.pos(), data.data(), data.size());
}

void TagFileStream::insert(const TagLib::ByteVector& data, Offset start, Size replace) {
    const qint64 at = qint64(start);
    const qint64 old_end = std::clamp(at + qint64(replace), at, std::max(at, length_));
    const qint64 new_end = at + qint64(data.size());
    if (new_end != old_end && !move_rest(old_end, new_end)) {
        return;
    }
    if (new_end < old_end && !resize(length_ - (old_end - new_end))) {
        return;
    }
    write_at(at, data.data(), data.size());
}

void TagFileStream::removeBlock(Offset start, Size length) {
    const qint64 from = qint64(start);
    if (from >= length_ || length == 0) {
        return;
    }
    const qint64 rest = std::min(from + qint64(length), length_);
    if (move_rest(rest, from)) {
        resize(length_ - (rest - from));
    }
}

void TagFileStream::seek(FilePosition offset, Position whence) {
    const qint64 base = whence == Beginning ? 0 : whence == Current ? file_.pos() : length_;
    const qint64 target = base + qint64(offset);
    // As with fseek, a place before the start is refused and the position stays.
    if (target < 0) {
        return;
    }
    errno = 0;
    if (!file_.seek(target)) {
        fail_with_errno(errno);
    }
}

TagFileStream::FilePosition TagFileStream::tell() const {
    return FilePosition(file_.pos());
}

TagFileStream::FilePosition TagFileStream::length() {
    return FilePosition(length_);
}

void TagFileStream::truncate(FilePosition length) {
    resize(qint64(length));
}

qint64 TagFileStream::checked_length() const {
    if (!failure_.isEmpty()) {
        throw Error(
            QString("Die Tags konnten nicht vollständig geschrieben werden: %1").arg(failure_));
    }
    return length_;
}

bool TagFileStream::write_at(qint64 position, const char* data, qint64 size) {
    if (!failure_.isEmpty()) {
        return false; // the file is lost already; writing on would only hide where
    }
    errno = 0;
    if (file_.pos() != position && !file_.seek(position)) {
        fail_with_errno(errno);
        return false;
    }
    // A full disk first shows as a short write without an error; the next write then
    // fails with the system's reason.
    for (qint64 done = 0; done < size;) {
        errno = 0;
        const qint64 written = file_.write(data + done, size - done);
        if (written <= 0) {
            fail_with_errno(errno);
            return false;
        }
        done += written;
    }
    length_ = std::max(length_, position + size);
    return true;
}

bool TagFileStream::read_at(qint64 position, char* data, qint64 size) {
    errno = 0;
    if (!file_.seek(position)) {
        fail_with_errno(errno);
        return false;
    }
    for (qint64 done = 0; done < size;) {
        errno = 0;
        const qint64 got = file_.read(data + done, size - done);
        if (got < 0) {
            fail_with_errno(errno);
            return false;
        }
        if (got == 0) {
            fail("Die Datei ist kürzer als erwartet; sie wurde während des Schreibens verändert.");
            return false;
        }
        done += got;
    }
    return true;
}

bool TagFileStream::move_rest(qint64 from, qint64 to) {
    const qint64 end = length_;
    const qint64 shift = to - from;
    QByteArray piece;
    // Moving back starts at the end, moving forward at the start, so that no piece lands
    // on bytes not yet moved.
    for (qint64 done = 0; done < end - from;) {
        const qint64 size = std::min(MOVE_PIECE, end - from - done);
        const qint64 source = shift > 0 ? end - done - size : from + done;
        piece.resize(size);
        if (!read_at(source, piece.data(), size) ||
            !write_at(source + shift, piece.constData(), size)) {
            return false;
        }
        done += size;
    }
    return true;
}

bool TagFileStream::resize(qint64 size) {
    if (!failure_.isEmpty()) {
        return false;
    }
    errno = 0;
    if (!file_.resize(size)) {
        fail_with_errno(errno);
        return false;
    }
    length_ = size;
    return true;
}

void TagFileStream::fail(const QString& reason) {
    if (failure_.isEmpty()) {
        failure_ = reason;
    }
}

// errno holds the system's own reason where the C library made the call (every system
// but Windows, where Qt words the system's code).
void TagFileStream::fail_with_errno(int error) {
    fail(error != 0 ? system_reason(error) : file_reason(file_));
}

} // namespace wavrel::metadata
