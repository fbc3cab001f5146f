/*
 * Turns the stored bytes of a WAV file into interleaved floats and hands them to a callback piece
 * by piece. The header's WavLength steers it all: samples_readable judges it first, then
 * read_wav_samples takes offset, frame size and coding from it without checking them again. Memory
 * use stays at one piece, however long the recording is.
 */
#include "wavrel_converter/conversion/wav_samples.h"

#include "wavrel_converter/common/error.h"
#include "wavrel_converter/common/file_name.h"
#include "wavrel_converter/conversion/ffmpeg.h"
#include "wavrel_converter/platform/regular_file.h"

#include <QFile>
#include <QtEndian>
#include <bit>
#include <vector>

namespace wavrel::converter {

namespace {

// Frames read at once: a quarter of a second at 48 kHz, so that a stop is seen at once.
constexpr qint64 FRAMES_PER_READ = 12000;

// One sample as FFmpeg turns it into a float: integers scaled by their full range, unsigned
// 8-bit ones around their middle.
float sample_at(const uchar* p, int bits, SampleCoding coding) {
    if (coding == SampleCoding::floating) {
        return std::bit_cast<float>(qFromLittleEndian<quint32>(p));
    }
    switch (bits) {
    case 8:
        return float(int(p[0]) - 128) / 128.0f;
    case 16:
        return float(qFromLittleEndian<qint16>(p)) / 32768.0f;
    case 24:
        // The three bytes go into the top of 32 bits, so that the shift back by 8 extends the
        // sign: FF FF FF becomes -1, not 16777215.
        return float(qint32(quint32(p[0]) << 8 | quint32(p[1]) << 16 | quint32(p[2]) << 24) >> 8) /
               8388608.0f;
    default:
        return float(double(qFromLittleEndian<qint32>(p)) / 2147483648.0);
    }
}

} // namespace

bool samples_readable(const WavLength& wav) {
    const bool coded = wav.coding == SampleCoding::integer ||
                       (wav.coding == SampleCoding::floating && wav.bits_per_sample == 32);
    // A mask sets one bit per channel: 0x3F fits six channels, while 0 fails for more than two.
    const bool positions_known =
        wav.channels <= 2 || std::popcount(wav.channel_mask) == wav.channels;
    return coded && positions_known && wav.converted_bytes > 0;
}

void read_wav_samples(const QString& path, const WavLength& wav, std::stop_token stop,
                      const std::function<void(std::span<const float>, double read)>& on_frames) {
    QFile file;
    if (!platform::open_regular(file, path) || !file.seek(wav.data_offset)) {
        throw Error(QString("Die Aufnahme kann zum Messen der Lautheit nicht gelesen werden: %1")
                        .arg(file_name_of(path)));
    }
    const int bytes_per_sample = wav.bits_per_sample / 8;
    const qint64 frame_bytes = qint64(bytes_per_sample) * wav.channels;
    // Division drops a partial frame: 1000 bytes of 24-bit stereo (6 per frame) give 996.
    const qint64 whole_bytes = wav.converted_bytes / frame_bytes * frame_bytes;
    std::vector<float> samples;
    for (qint64 done = 0; done < whole_bytes;) {
        if (stop.stop_requested()) {
            throw Cancelled(path);
        }
        const QByteArray bytes =
            file.read(std::min(FRAMES_PER_READ * frame_bytes, whole_bytes - done));
        // Nothing read before whole_bytes is reached is a failure too; a split frame would shift
        // the channels of all that follows.
        if (bytes.isEmpty() || bytes.size() % frame_bytes != 0) {
            throw Error(QString("Die Aufnahme ließ sich beim Messen der Lautheit nicht zu Ende "
                                "lesen: %1 (%2)")
                            .arg(file_name_of(path), file.errorString()));
        }
        const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
        samples.resize(size_t(bytes.size() / bytes_per_sample));
        for (size_t i = 0; i < samples.size(); ++i) {
            samples[i] =
                sample_at(p + i * size_t(bytes_per_sample), wav.bits_per_sample, wav.coding);
        }
        done += bytes.size();
        // The span points into a buffer that the next piece overwrites, so on_frames must copy
        // what it keeps.
        on_frames(samples, double(done) / double(whole_bytes));
    }
}

} // namespace wavrel::converter
