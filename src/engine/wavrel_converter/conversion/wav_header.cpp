#include "wavrel_converter/conversion/wav_header.h"

#include "wavrel_converter/platform/regular_file.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>

namespace wavrel::converter {

namespace {

struct PcmFormat {
    quint16 tag = 0;
    quint16 channels = 0;
    quint32 sample_rate = 0;
    quint32 byte_rate = 0;
    quint16 block_align = 0;
    quint16 bits = 0;
    SampleCoding coding = SampleCoding::unknown;
    quint32 channel_mask = 0;
};

constexpr quint16 FORMAT_PCM = 1;
constexpr quint16 FORMAT_FLOAT = 3;
constexpr quint16 FORMAT_EXTENSIBLE = 0xFFFE;
constexpr quint32 STREAMED_SIZE = 0xFFFFFFFF;
constexpr qsizetype EXTENSIBLE_SIZE = 40;

bool plausible(const PcmFormat& f) {
    const bool known_tag =
        f.tag == FORMAT_PCM || f.tag == FORMAT_FLOAT || f.tag == FORMAT_EXTENSIBLE;
    const bool known_bits = f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32;
    return known_tag && known_bits && f.channels >= 1 && f.channels <= 32 &&
           f.sample_rate >= 1000 && f.sample_rate <= 768000 &&
           f.block_align == f.channels * (f.bits / 8) &&
           f.byte_rate == f.sample_rate * f.block_align;
}

SampleCoding coding_of(quint16 tag) {
    return tag == FORMAT_PCM     ? SampleCoding::integer
           : tag == FORMAT_FLOAT ? SampleCoding::floating
                                 : SampleCoding::unknown;
}

PcmFormat read_format(const QByteArray& chunk) {
    const auto* p = reinterpret_cast<const uchar*>(chunk.constData());
    PcmFormat format{qFromLittleEndian<quint16>(p),      qFromLittleEndian<quint16>(p + 2),
                     qFromLittleEndian<quint32>(p + 4),  qFromLittleEndian<quint32>(p + 8),
                     qFromLittleEndian<quint16>(p + 12), qFromLittleEndian<quint16>(p + 14)};
    format.coding = coding_of(format.tag);
    // The extensible form names the channels' positions and, in its sub-format, the coding.
    if (format.tag == FORMAT_EXTENSIBLE && chunk.size() >= EXTENSIBLE_SIZE) {
        format.channel_mask = qFromLittleEndian<quint32>(p + 20);
        format.coding = coding_of(qFromLittleEndian<quint16>(p + 24));
    }
    return format;
}

// Whether the bytes from `position` to the end of the file are whole chunks, as tags after
// the audio are; anything else there is audio the header does not count.
bool only_chunks_follow(QFile& file, qint64 position) {
    while (position + 8 <= file.size()) {
        if (!file.seek(position)) {
            return false;
        }
        const QByteArray header = file.read(8);
        const bool named =
            header.size() == 8 && std::all_of(header.begin(), header.begin() + 4,
                                              [](char c) { return c >= ' ' && c <= '~'; });
        if (!named) {
            return false;
        }
        const quint32 size = qFromLittleEndian<quint32>(header.constData() + 4);
        position += 8 + qint64(size) + (size & 1);
    }
    // A missing pad byte at the very end is common and harmless.
    return position == file.size() || position == file.size() + 1;
}

// "42 s", "3 min 5 s", "1 h 12 min": how the user reads a recording's length.
QString length_text(double seconds) {
    const qint64 whole = qRound64(seconds);
    if (whole < 60) {
        return QString("%1 s").arg(whole);
    }
    if (whole < 3600) {
        return QString("%1 min %2 s").arg(whole / 60).arg(whole % 60);
    }
    return QString("%1 h %2 min").arg(whole / 3600).arg(whole % 3600 / 60);
}

} // namespace

std::optional<WavLength> wav_header_length(const QString& path) {
    QFile file;
    if (!platform::open_regular(file, path)) {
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
            const QByteArray body = file.read(size + (size & 1));
            if (body.size() < qsizetype(size)) {
                return std::nullopt;
            }
            format = read_format(body);
        } else if (id == "data") {
            if (!format || !plausible(*format) || size == 0 || size == STREAMED_SIZE) {
                return std::nullopt;
            }
            const qint64 data_start = file.pos();
            const double byte_rate = format->byte_rate;
            const double header_seconds = double(size) / byte_rate;
            const qint64 data_end = data_start + qint64(size);
            const bool whole =
                data_end <= file.size() && only_chunks_follow(file, data_end + (size & 1));
            return WavLength{header_seconds,
                             whole ? header_seconds : double(file.size() - data_start) / byte_rate,
                             int(format->sample_rate),
                             int(format->channels),
                             int(format->bits),
                             format->coding,
                             format->channel_mask,
                             data_start,
                             std::min(qint64(size), file.size() - data_start)};
        } else if (!file.seek(file.pos() + size + (size & 1))) {
            return std::nullopt;
        }
    }
}

QString wav_problem(const QString& path) {
    const QString kind = platform::non_regular_kind(path);
    if (!kind.isEmpty()) {
        return QString("Keine WAV-Datei, sondern %1.").arg(kind);
    }
    QFile file;
    if (!platform::open_regular(file, path)) {
        return "Die Datei kann nicht gelesen werden (fehlt sie, oder fehlen die Rechte?).";
    }
    if (file.size() == 0) {
        return "Die Datei ist leer.";
    }
    // RF64 and BW64 are the forms of WAV for recordings beyond 4 GB.
    const QByteArray riff = file.read(12);
    const bool wave_header =
        riff.size() == 12 && riff.mid(8, 4) == "WAVE" &&
        (riff.startsWith("RIFF") || riff.startsWith("RF64") || riff.startsWith("BW64"));
    return wave_header ? QString()
                       : QString("Keine lesbare WAV-Datei: Der Dateikopf (RIFF/WAVE) fehlt.");
}

QString wav_length_note(const WavLength& length) {
    if (qAbs(length.header_seconds - length.file_seconds) < 1.0) {
        return {};
    }
    return QString("Die Kopfdaten geben %1 an, die Datei ist %2 lang. Umgewandelt wurden %3.")
        .arg(length_text(length.header_seconds), length_text(length.file_seconds),
             length_text(length.converted_seconds()));
}

} // namespace wavrel::converter
