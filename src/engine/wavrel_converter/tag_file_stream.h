#pragma once

#include <taglib.h>
#include <tfilestream.h>

namespace wavrel::metadata {

// A TagLib file stream that makes room for a grown tag in large moves. TagLib's own stream
// shifts everything after the tag a kilobyte at a time, with a seek, a read and a write per
// kilobyte; a fresh FFmpeg output, whose small tag ours outgrows, then costs a good part of
// a millisecond per second of audio to tag.
class TagFileStream : public TagLib::FileStream {
public:
#if TAGLIB_MAJOR_VERSION >= 2
    using Offset = TagLib::offset_t;
    using Size = size_t;
#else
    using Offset = unsigned long;
    using Size = unsigned long;
#endif

    using TagLib::FileStream::FileStream;

    // Replaces `replace` bytes at `start` with data, as TagLib's stream does.
    void insert(const TagLib::ByteVector& data, Offset start = 0, Size replace = 0) override;
};

} // namespace wavrel::metadata
