#include "tag_file_stream.h"

#include <algorithm>

namespace wavrel::metadata {

namespace {

// Large enough that the moves cost few system calls, small enough to stay out of the way
// of the memory a batch of several workers needs.
constexpr TagFileStream::Size MOVE_PIECE = 1 << 20;

} // namespace

void TagFileStream::insert(const TagLib::ByteVector& data, Offset start, Size replace) {
    if (readOnly() || data.size() <= replace) {
        // Nothing to move back; TagLib's own way writes in place or shortens the file.
        TagLib::FileStream::insert(data, start, replace);
        return;
    }
    // The rest of the file moves back by the growth, piece by piece from its end, so that
    // no piece overwrites one not yet moved; then the data fills the gap.
    const Offset growth = data.size() - replace;
    const Offset rest = start + replace;
    Offset end = Offset(length());
    while (end > rest) {
        const Size piece = Size(std::min<Offset>(MOVE_PIECE, end - rest));
        seek(end - piece);
        const TagLib::ByteVector moved = readBlock(piece);
        if (moved.size() != piece) {
            return; // unreadable: leave the file as it is rather than write a broken one
        }
        seek(end - piece + growth);
        writeBlock(moved);
        end -= piece;
    }
    seek(start);
    writeBlock(data);
}

} // namespace wavrel::metadata
