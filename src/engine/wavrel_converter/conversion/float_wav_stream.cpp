/*
 * Turns a piped WAV stream into its format and runs of whole float frames, handed to two
 * callbacks. Each feed appends to one buffer; the header is parsed from there until the data chunk
 * turns up, and from then on the buffer holds samples only. A chunk or frame still incomplete
 * waits there for the next piece. finish belongs after the last feed.
 */
#include "wavrel_converter/conversion/float_wav_stream.h"

#include "wavrel_converter/common/error.h"

#include <cstring>

namespace wavrel::converter {

namespace {

constexpr std::uint16_t FORMAT_FLOAT = 3;
constexpr std::uint16_t FORMAT_EXTENSIBLE = 0xFFFE;
constexpr qsizetype RIFF_HEADER = 12;
constexpr qsizetype CHUNK_HEADER = 8;

std::uint32_t little_endian(const QByteArray& bytes, qsizetype at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        // Without the cast a byte of 0x80 or more could be sign-extended over the bits gathered so
        // far.
        value = (value << 8) | std::uint8_t(bytes[at + i]);
    }
    return value;
}

Error unreadable(const QString& why) {
    return Error(
        QString("Die Messung der Lautheit konnte die dekodierten Samples nicht lesen (%1).")
            .arg(why));
}

} // namespace

FloatWavStream::FloatWavStream(FormatHandler on_format, FramesHandler on_frames)
    : on_format_(std::move(on_format)), on_frames_(std::move(on_frames)) {}

void FloatWavStream::feed(const QByteArray& bytes) {
    pending_ += bytes;
    if (!format_) {
        read_header();
    }
    // Asked anew, not as an else: the piece that completes the header may already carry samples.
    if (format_) {
        hand_on_frames();
    }
}

void FloatWavStream::finish() const {
    if (!format_) {
        throw unreadable("kein WAV-Kopf");
    }
}

// Waits for more bytes where the header is not whole yet; leaves pending_ at the first sample.
void FloatWavStream::read_header() {
    if (pending_.size() < RIFF_HEADER) {
        return;
    }
    if (!pending_.startsWith("RIFF") || pending_.mid(8, 4) != "WAVE") {
        throw unreadable("kein WAV-Kopf");
    }
    // Local, because nothing leaves pending_ before the data chunk: a later feed parses the header
    // again from its start.
    std::optional<SampleFormat> found;
    qsizetype at = RIFF_HEADER;
    while (at + CHUNK_HEADER <= pending_.size()) {
        const QByteArray id = pending_.mid(at, 4);
        const qsizetype body = at + CHUNK_HEADER;
        // Comes before the size check below, which would otherwise wait for the whole data chunk.
        if (id == "data") {
            if (!found) {
                throw unreadable("Samples vor dem Format");
            }
            pending_.remove(0, body);
            format_ = found;
            on_format_(*format_);
            return;
        }
        const qsizetype size = qsizetype(little_endian(pending_, at + 4, 4));
        if (body + size > pending_.size()) {
            return;
        }
        if (id == "fmt ") {
            const std::uint16_t tag = std::uint16_t(little_endian(pending_, body, 2));
            // The extensible form needs 40 bytes to hold the channel mask at 20 and the sub-format
            // at 24.
            const bool extensible = tag == FORMAT_EXTENSIBLE && size >= 40;
            const std::uint16_t bits = std::uint16_t(little_endian(pending_, body + 14, 2));
            const bool floats =
                bits == 32 &&
                (tag == FORMAT_FLOAT ||
                 (extensible && little_endian(pending_, body + 24, 2) == FORMAT_FLOAT));
            const int channels = int(little_endian(pending_, body + 2, 2));
            if (!floats || channels <= 0) {
                throw unreadable("keine 32-Bit-Gleitkomma-Samples");
            }
            found = SampleFormat{int(little_endian(pending_, body + 4, 4)), channels,
                                 extensible ? little_endian(pending_, body + 20, 4) : 0};
        }
        // Chunks are padded to an even length: a size of 5 moves on by 6.
        at = body + size + (size & 1);
    }
}

void FloatWavStream::hand_on_frames() {
    const qsizetype frame_bytes = qsizetype(format_->channels) * qsizetype(sizeof(float));
    // Stereo has 8 bytes a frame, so 20 pending bytes give 16 and leave 4.
    const qsizetype whole = pending_.size() / frame_bytes * frame_bytes;
    if (whole == 0) {
        return;
    }
    // Copied into floats of their own: the pipe's bytes need not be aligned for them. FFmpeg
    // writes little-endian floats, as the processors this program runs on hold them.
    frames_.resize(size_t(whole) / sizeof(float));
    std::memcpy(frames_.data(), pending_.constData(), size_t(whole));
    pending_.remove(0, whole);
    // The handler sees frames_ itself, which the next call overwrites, so it must copy what it
    // keeps.
    on_frames_(frames_);
}

} // namespace wavrel::converter
