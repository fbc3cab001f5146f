#include "wavrel_converter/conversion/wav_header.h"

#include "wavrel_converter/platform/regular_file.h"

#include <QFile>
#include <QSet>
#include <QStringDecoder>
#include <QtEndian>
#include <algorithm>
#include <bit>

namespace wavrel::converter {

namespace {

struct PcmFormat {
    quint16 tag = 0;
    quint16 channels = 0;
    quint32 sample_rate = 0;
    quint32 byte_rate = 0;
    quint16 block_align = 0;
    quint16 bits = 0;
    quint16 valid_bits = 0;
    SampleCoding coding = SampleCoding::unknown;
    quint32 channel_mask = 0;
};

constexpr quint16 FORMAT_PCM = 1;
constexpr quint16 FORMAT_FLOAT = 3;
constexpr quint16 FORMAT_EXTENSIBLE = 0xFFFE;
constexpr quint32 STREAMED_SIZE = 0xFFFFFFFF;
constexpr qsizetype EXTENSIBLE_SIZE = 40;
constexpr qint64 WRAP = qint64(1) << 32;
// Desks record up to 64 channels.
constexpr int MAX_CHANNELS = 64;

// The broadcast extension's fields up to the time reference, and where they lie.
constexpr qsizetype BEXT_DATE_OFFSET = 320;
constexpr qsizetype BEXT_TIME_REFERENCE_OFFSET = 338;
constexpr qsizetype BEXT_READ = BEXT_TIME_REFERENCE_OFFSET + 8;
// A LIST chunk of tags is small; a larger one is not read for its title.
constexpr quint32 LIST_READ_LIMIT = 64 * 1024;

bool plausible(const PcmFormat& f) {
    const bool known_tag =
        f.tag == FORMAT_PCM || f.tag == FORMAT_FLOAT || f.tag == FORMAT_EXTENSIBLE;
    const bool known_bits = f.coding == SampleCoding::floating
                                ? f.bits == 32
                                : f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32;
    return known_tag && known_bits && f.channels >= 1 && f.channels <= MAX_CHANNELS &&
           f.sample_rate >= 1000 && f.sample_rate <= 768000 &&
           f.block_align == f.channels * (f.bits / 8) &&
           f.byte_rate == f.sample_rate * f.block_align && f.valid_bits >= 1 &&
           f.valid_bits <= f.bits;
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
    format.valid_bits = format.bits;
    format.coding = coding_of(format.tag);
    // The extensible form names the valid bits, the channels' positions and, in its
    // sub-format, the coding. A valid-bits field of 0 means all of them.
    if (format.tag == FORMAT_EXTENSIBLE && chunk.size() >= EXTENSIBLE_SIZE) {
        if (const quint16 valid = qFromLittleEndian<quint16>(p + 18); valid > 0) {
            format.valid_bits = valid;
        }
        format.channel_mask = qFromLittleEndian<quint32>(p + 20);
        format.coding = coding_of(qFromLittleEndian<quint16>(p + 24));
    }
    return format;
}

// Text of a tag field: UTF-8 where it is, else Latin-1 as older software wrote it; up to the
// first NUL.
QString field_text(const QByteArray& bytes) {
    const qsizetype end = bytes.indexOf('\0');
    const QByteArray text = (end < 0 ? bytes : bytes.left(end)).trimmed();
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString decoded = utf8(text);
    return utf8.hasError() ? QString::fromLatin1(text) : decoded;
}

// The time reference and origination date of a broadcast extension chunk's body.
void read_bext(const QByteArray& body, WavLength& wav) {
    if (body.size() < BEXT_READ) {
        return;
    }
    const auto* p = reinterpret_cast<const uchar*>(body.constData());
    wav.time_reference = qint64(qFromLittleEndian<quint64>(p + BEXT_TIME_REFERENCE_OFFSET));
    // Recorders write "2026-04-06"; the standard allows any separator.
    const QString date = field_text(body.mid(BEXT_DATE_OFFSET, 10));
    if (date.size() == 10) {
        wav.origination_date = date.left(4) + '-' + date.mid(5, 2) + '-' + date.mid(8, 2);
    }
}

// The title of a LIST chunk of type INFO.
void read_info(const QByteArray& body, WavLength& wav) {
    if (!body.startsWith("INFO")) {
        return;
    }
    for (qsizetype at = 4; at + 8 <= body.size();) {
        const quint32 size = qFromLittleEndian<quint32>(body.constData() + at + 4);
        if (body.mid(at, 4) == "INAM") {
            wav.title = field_text(body.mid(at + 8, qsizetype(size)));
            return;
        }
        at += 8 + qsizetype(size) + (size & 1);
    }
}

// Reads what the program uses of a chunk's body (the broadcast extension, the INFO list);
// the file stands after the chunk's header.
void read_chunk_metadata(QFile& file, const QByteArray& id, quint32 size, WavLength& wav) {
    if (id == "bext") {
        read_bext(file.read(std::min<qint64>(size, BEXT_READ)), wav);
    } else if (id == "LIST" && size <= LIST_READ_LIMIT) {
        read_info(file.read(size), wav);
    }
}

// The ids of the chunks recorders and editors put after the audio. A cut-off chunk is told
// from audio only by one of these: four bytes of audio are printable often enough.
bool known_trailing_id(const QByteArray& id) {
    static const QSet<QByteArray> ids{"LIST", "bext", "iXML", "id3 ", "ID3 ", "_PMX", "axml",
                                      "cue ", "smpl", "inst", "JUNK", "junk", "PAD ", "FLLR",
                                      "fact", "DISP", "umid", "chna", "levl", "acid", "bxml",
                                      "minf", "elm1", "regn", "ovwf", "SyLp", "cart", "PEAK"};
    return ids.contains(id);
}

bool printable_id(const QByteArray& id) {
    return id.size() == 4 &&
           std::all_of(id.begin(), id.end(), [](char c) { return c >= ' ' && c <= '~'; });
}

// What lies in the file from `position`, where the audio would end.
enum class Following { end_of_file, whole_chunks, cut_chunk, other };

// Chunks after the audio are read for their metadata when `wav` is given.
Following what_follows(QFile& file, qint64 position, WavLength* wav = nullptr) {
    const qint64 size = file.size();
    // A missing pad byte at the very end is common and harmless.
    if (position == size || position == size + 1) {
        return Following::end_of_file;
    }
    if (position > size) {
        return Following::other;
    }
    bool first = true;
    while (position + 8 <= size) {
        if (!file.seek(position)) {
            return Following::other;
        }
        const QByteArray header = file.read(8);
        const QByteArray id = header.left(4);
        if (header.size() != 8 || !printable_id(id)) {
            return Following::other;
        }
        const quint32 chunk_size = qFromLittleEndian<quint32>(header.constData() + 4);
        const qint64 end = position + 8 + qint64(chunk_size);
        if (end > size) {
            return known_trailing_id(id) ? Following::cut_chunk : Following::other;
        }
        if (first && !known_trailing_id(id) && wav == nullptr) {
            // Looking for where wrapped audio ends: only a chunk recorders write counts.
            return Following::other;
        }
        first = false;
        if (wav) {
            read_chunk_metadata(file, id, chunk_size, *wav);
        }
        position = end + (chunk_size & 1);
    }
    return position == size || position == size + 1 ? Following::whole_chunks : Following::other;
}

// Where the audio of a file with a 32-bit size past 4 GiB ends: the size plus whole multiples
// of 4 GiB that reach the end of the file or whole chunks after it.
std::optional<qint64> unwrapped_size(QFile& file, qint64 data_start, qint64 header_size) {
    for (qint64 size = header_size + WRAP; data_start + size <= file.size(); size += WRAP) {
        const Following after = what_follows(file, data_start + size + (size & 1));
        if (after == Following::end_of_file || after == Following::whole_chunks) {
            return size;
        }
    }
    return std::nullopt;
}

// The audio's size in bytes and what is wrong with the header, from the size it gives
// (nothing where it gives none) and what the file holds.
struct AudioExtent {
    qint64 bytes = 0;
    HeaderFault fault = HeaderFault::none;
};

AudioExtent audio_extent(QFile& file, qint64 data_start, std::optional<qint64> header_size,
                         bool plain_riff, qint64 block_align, WavLength& wav) {
    const qint64 available = file.size() - data_start;
    if (!header_size || *header_size == 0) {
        return {available, HeaderFault::missing};
    }
    const qint64 data_end = data_start + *header_size;
    if (data_end > file.size()) {
        return {available, HeaderFault::cut};
    }
    const Following after = what_follows(file, data_end + (*header_size & 1), &wav);
    if (after == Following::end_of_file || after == Following::whole_chunks ||
        available - *header_size < block_align) {
        return {*header_size, HeaderFault::none};
    }
    if (plain_riff) {
        if (const std::optional<qint64> whole = unwrapped_size(file, data_start, *header_size)) {
            what_follows(file, data_start + *whole + (*whole & 1), &wav);
            return {*whole, HeaderFault::wrapped};
        }
    }
    if (after == Following::cut_chunk) {
        return {*header_size, HeaderFault::trailing_chunk_cut};
    }
    return {available, HeaderFault::stale};
}

} // namespace

qint64 WavLength::frames() const {
    const qint64 frame_bytes = qint64(channels) * (bits_per_sample / 8);
    return frame_bytes > 0 ? converted_bytes / frame_bytes : 0;
}

bool WavLength::channels_assigned() const {
    return channels <= 2 || std::popcount(channel_mask) == channels;
}

std::optional<WavLength> wav_header_length(const QString& path) {
    QFile file;
    if (!platform::open_regular(file, path)) {
        return std::nullopt;
    }
    const QByteArray riff = file.read(12);
    const bool plain_riff = riff.startsWith("RIFF");
    const bool large = riff.startsWith("RF64") || riff.startsWith("BW64");
    if (riff.size() != 12 || !(plain_riff || large) || riff.mid(8, 4) != "WAVE") {
        return std::nullopt;
    }
    WavLength wav;
    std::optional<PcmFormat> format;
    // RF64 and BW64 keep the sizes beyond 4 GiB in their "ds64" chunk.
    std::optional<qint64> large_data_size;
    // Chunks follow one another, each an id, a little-endian size and the padded body.
    while (true) {
        const QByteArray header = file.read(8);
        if (header.size() != 8) {
            return std::nullopt;
        }
        const quint32 size = qFromLittleEndian<quint32>(header.constData() + 4);
        const QByteArray id = header.left(4);
        const qint64 body_start = file.pos();
        if (id == "fmt ") {
            if (size < 16 || size > 1024) {
                return std::nullopt;
            }
            const QByteArray body = file.read(size);
            if (body.size() < qsizetype(size)) {
                return std::nullopt;
            }
            format = read_format(body);
        } else if (id == "ds64" && large && size >= 24) {
            const QByteArray body = file.read(24);
            if (body.size() != 24) {
                return std::nullopt;
            }
            large_data_size = qFromLittleEndian<qint64>(body.constData() + 8);
        } else if (id == "data") {
            if (!format || !plausible(*format)) {
                return std::nullopt;
            }
            std::optional<qint64> header_size;
            if (large && size == STREAMED_SIZE) {
                header_size = large_data_size;
            } else if (size != STREAMED_SIZE) {
                header_size = size;
            }
            const AudioExtent extent =
                audio_extent(file, body_start, header_size, plain_riff, format->block_align, wav);
            const double byte_rate = format->byte_rate;
            wav.header_seconds = double(header_size.value_or(0)) / byte_rate;
            wav.converted_bytes = extent.bytes / format->block_align * format->block_align;
            wav.file_seconds = double(wav.converted_bytes) / byte_rate;
            wav.fault = extent.fault;
            wav.sample_rate = int(format->sample_rate);
            wav.channels = int(format->channels);
            wav.bits_per_sample = int(format->bits);
            wav.valid_bits = int(format->valid_bits);
            wav.coding = format->coding;
            wav.channel_mask = format->channel_mask;
            wav.data_offset = body_start;
            if (wav.converted_bytes <= 0) {
                return std::nullopt;
            }
            return wav;
        } else {
            read_chunk_metadata(file, id, size, wav);
        }
        if (!file.seek(body_start + size + (size & 1))) {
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

QString wav_length_note(const WavLength& length) {
    const QString whole =
        QString("Umgewandelt wurde die ganze Aufnahme (%1).").arg(length_text(length.file_seconds));
    const bool noticeable = qAbs(length.header_seconds - length.file_seconds) >= 1.0;
    switch (length.fault) {
    case HeaderFault::none:
        return {};
    case HeaderFault::stale:
        return noticeable ? QString("Die Kopfdaten geben %1 an, die Datei ist %2 lang. %3")
                                .arg(length_text(length.header_seconds),
                                     length_text(length.file_seconds), whole)
                          : QString();
    case HeaderFault::wrapped:
        return QString("Die Kopfdaten geben %1 an: Die Aufnahme ist größer als 4 GiB, und ihre "
                       "Größenangaben sind übergelaufen. %2")
            .arg(length_text(length.header_seconds), whole);
    case HeaderFault::missing:
        return QString("Die Kopfdaten geben keine Länge an (die Aufnahme wurde nicht ordentlich "
                       "beendet). %1")
            .arg(whole);
    case HeaderFault::cut:
        return noticeable
                   ? QString("Die Aufnahme ist abgeschnitten: Die Kopfdaten geben %1 an, "
                             "die Datei enthält %2. Umgewandelt wurde, was vorhanden ist.")
                         .arg(length_text(length.header_seconds), length_text(length.file_seconds))
                   : QString();
    case HeaderFault::trailing_chunk_cut:
        return "Ein Zusatzblock nach den Audiodaten ist abgeschnitten; die Audiodaten sind "
               "vollständig und wurden ganz umgewandelt.";
    }
    return {};
}

} // namespace wavrel::converter
