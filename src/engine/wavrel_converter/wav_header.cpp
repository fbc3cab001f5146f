/*
 * Works out a WAV file's duration from header fields alone, without reading samples. After the
 * RIFF/WAVE check, one loop walks the chunks: it keeps the decoded "fmt " chunk, skips chunks it
 * does not know and ends at the first "data" chunk. The format must therefore come before the
 * data, and its values are checked only there, just before the division. Failed checks and short
 * reads end in an empty result.
 */
#include "wav_header.h"

#include "regular_file.h"

#include <QFile>
#include <QtEndian>

namespace wavrel::converter {

namespace {

struct PcmFormat {
    quint16 tag = 0;
    quint16 channels = 0;
    quint32 sample_rate = 0;
    quint32 byte_rate = 0;
    quint16 block_align = 0;
    quint16 bits = 0;
};

constexpr quint16 FORMAT_PCM = 1;
constexpr quint16 FORMAT_FLOAT = 3;
constexpr quint16 FORMAT_EXTENSIBLE = 0xFFFE;
constexpr quint32 STREAMED_SIZE = 0xFFFFFFFF;

// A format that passes has a byte_rate above zero, which the division in wav_header_duration
// relies on. The range limits run before the products, so the largest is 768000 * 128 = 98304000
// and fits in quint32. 16-bit stereo at 44100 Hz must state block_align 4 and byte_rate 176400.
bool plausible(const PcmFormat& f) {
    const bool known_tag =
        f.tag == FORMAT_PCM || f.tag == FORMAT_FLOAT || f.tag == FORMAT_EXTENSIBLE;
    const bool known_bits = f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32;
    return known_tag && known_bits && f.channels >= 1 && f.channels <= 32 &&
           f.sample_rate >= 1000 && f.sample_rate <= 768000 &&
           f.block_align == f.channels * (f.bits / 8) &&
           f.byte_rate == f.sample_rate * f.block_align;
}

// Reads the first 16 bytes without checking the length; the caller must have made sure of them.
PcmFormat read_format(const QByteArray& chunk) {
    const auto* p = reinterpret_cast<const uchar*>(chunk.constData());
    return {qFromLittleEndian<quint16>(p),      qFromLittleEndian<quint16>(p + 2),
            qFromLittleEndian<quint32>(p + 4),  qFromLittleEndian<quint32>(p + 8),
            qFromLittleEndian<quint16>(p + 12), qFromLittleEndian<quint16>(p + 14)};
}

} // namespace

std::optional<double> wav_header_duration(const QString& path) {
    QFile file;
    if (!open_regular(file, path)) {
        return std::nullopt;
    }
    const QByteArray riff = file.read(12);
    if (riff.size() != 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE") {
        return std::nullopt;
    }
    std::optional<PcmFormat> format;
    // Chunks follow one another, each an id, a little-endian size and the padded body.
    while (true) {
        const QByteArray header = file.read(8);
        if (header.size() != 8) {
            return std::nullopt;
        }
        const quint32 size = qFromLittleEndian<quint32>(header.constData() + 4);
        const QByteArray id = header.left(4);
        if (id == "fmt ") {
            if (size < 16 || size > 1024) {
                return std::nullopt;
            }
            // An odd-sized body is followed by a pad byte, read along so that the next header
            // starts in the right place. Only `size` bytes are required, so a missing pad byte at
            // the file's end does no harm.
            const QByteArray body = file.read(size + (size & 1));
            if (body.size() < qsizetype(size)) {
                return std::nullopt;
            }
            format = read_format(body);
        } else if (id == "data") {
            // The position is now the first byte of the body, so adding the size gives the end the
            // file must reach.
            if (!format || !plausible(*format) || size == 0 || size == STREAMED_SIZE ||
                file.pos() + qint64(size) > file.size()) {
                return std::nullopt;
            }
            // With a byte rate of 176400, a size of 352800 gives 2.0 seconds.
            return double(size) / double(format->byte_rate);
        } else if (!file.seek(file.pos() + size + (size & 1))) {
            return std::nullopt;
        }
    }
}

} // namespace wavrel::converter
