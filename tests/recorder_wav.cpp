/*
 * Builds WAV files in memory from a RecorderWav, and decodes audio files to measure the tones in
 * them. write_recorder_wav() renders each frame and channel through sample_value() and encoded(),
 * then sets the chunks in order around the audio. The data size a header states is kept apart from
 * the bytes written, so that the two can differ. On the reading side decode_audio() has ffmpeg
 * turn a file into a float WAV stream, in which tone_amplitude() measures one frequency.
 */
#include "recorder_wav.h"

#include "system/test_system.h"
#include "test_support.h"

#include <QFile>
#include <QTest>
#include <QtEndian>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

namespace wavrel::test {

namespace {

// Low byte first, dropping what does not fit. A negative number cast to quint64 keeps its two's
// complement bytes: -2 in 2 bytes is FE FF.
QByteArray little(quint64 value, int bytes) {
    QByteArray out(bytes, '\0');
    for (int i = 0; i < bytes; ++i) {
        out[i] = char((value >> (8 * i)) & 0xFF);
    }
    return out;
}

// Starts at the highest byte; the caller makes sure that `at + count` lies within the bytes.
quint64 read_little(const QByteArray& bytes, qsizetype at, int count) {
    quint64 value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = value << 8 | quint64(uchar(bytes.at(at + i)));
    }
    return value;
}

// The size field leaves out the padding byte: a body of 3 bytes states 3 but takes 12 bytes with
// its header.
QByteArray chunk(const QByteArray& id, const QByteArray& body) {
    QByteArray out = id + little(quint64(body.size()), 4) + body;
    if (body.size() % 2 == 1) {
        out += '\0';
    }
    return out;
}

QByteArray format_chunk(const RecorderWav& wav) {
    const int block = wav.channels * wav.bits / 8;
    const quint16 plain_tag = wav.floating ? 3 : 1;
    QByteArray body = little(wav.extensible ? 0xFFFE : plain_tag, 2) + little(wav.channels, 2) +
                      little(wav.sample_rate, 4) + little(quint64(wav.sample_rate) * block, 4) +
                      little(block, 2) + little(wav.bits, 2);
    if (wav.extensible) {
        // The sub-format GUID's first two bytes are the plain format tag.
        static const QByteArray guid_tail(
            "\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 14);
        // 22 counts the bytes after this size field: 2 + 4 + 2 + 14.
        body += little(22, 2) + little(wav.valid_bits > 0 ? wav.valid_bits : wav.bits, 2) +
                little(wav.channel_mask, 4) + little(plain_tag, 2) + guid_tail;
    }
    return chunk("fmt ", body);
}

double sample_value(const RecorderWav& wav, qint64 frame, int channel) {
    const double t = double(frame) / wav.sample_rate;
    // A clap replaces the tone in every channel, whatever the amplitude, and flips sign each
    // frame.
    for (const double clap : wav.claps_at) {
        if (t >= clap && t < clap + 0.005) {
            return frame % 2 == 0 ? 0.999 : -0.999;
        }
    }
    const int tone = channel < wav.tones.size() ? wav.tones[channel] : channel_tone(channel);
    return wav.amplitude * std::sin(2.0 * std::numbers::pi * tone * t);
}

QByteArray encoded(const RecorderWav& wav, double value) {
    // Float samples are not clipped and take 4 bytes, so `bits` must be 32 for the block size in
    // the format chunk to match.
    if (wav.floating) {
        return little(std::bit_cast<quint32>(float(value)), 4);
    }
    const double clipped = std::clamp(value, -1.0, 1.0);
    const int valid = wav.valid_bits > 0 ? wav.valid_bits : wav.bits;
    // Integers of fewer valid bits sit in the container's top bits.
    const qint64 scaled = qint64(std::lround(clipped * double((qint64(1) << (valid - 1)) - 1)))
                          << (wav.bits - valid);
    // 8-bit WAV samples are unsigned with silence at 128, so -127..127 becomes 1..255.
    if (wav.bits == 8) {
        return little(quint64(scaled + 128), 1);
    }
    return little(quint64(scaled), wav.bits / 8);
}

} // namespace

int channel_tone(int channel) {
    return 250 + 150 * channel;
}

// Rounds to whole frames as write_recorder_wav() does: 0.5 s of the default format is 24000 frames
// of 4 bytes, 96000.
quint32 data_bytes(const RecorderWav& wav, double seconds) {
    return quint32(std::llround(seconds * wav.sample_rate)) * quint32(wav.channels * wav.bits / 8);
}

void write_recorder_wav(const QString& path, const RecorderWav& wav) {
    const qint64 frames = std::llround(wav.seconds * wav.sample_rate);
    QByteArray data;
    data.reserve(frames * wav.channels * wav.bits / 8);
    for (qint64 frame = 0; frame < frames; ++frame) {
        for (int channel = 0; channel < wav.channels; ++channel) {
            data += encoded(wav, sample_value(wav, frame, channel));
        }
    }
    const quint32 counted = wav.header_data_size.value_or(quint32(data.size()));
    QByteArray body = "WAVE";
    // RF64 sets the 32-bit sizes to 0xFFFFFFFF and states the data size in this chunk, which has
    // to come first after "WAVE".
    if (wav.rf64) {
        body += chunk("ds64", little(0, 8) + little(counted, 8) + little(quint64(frames), 8) +
                                  little(0, 4));
    }
    // The data chunk is put together by hand because chunk() would always state the true size.
    body += format_chunk(wav) + wav.before_data + "data" +
            little(wav.rf64 ? 0xFFFFFFFF : counted, 4) + data;
    // The padding follows the bytes really written, not the counted size, so that `after_data`
    // starts on an even offset.
    if (data.size() % 2 == 1) {
        body += '\0';
    }
    body += wav.after_data;
    const QByteArray file = (wav.rf64 ? "RF64" : "RIFF") +
                            little(wav.rf64 ? 0xFFFFFFFF : quint32(body.size()), 4) + body;
    QFile out(path);
    // On failure these macros mark the test as failed and return from this function only; the
    // caller runs on.
    QVERIFY2(out.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(out.write(file), qint64(file.size()));
}

QByteArray bext_chunk(const QByteArray& description, qint64 time_reference,
                      const QByteArray& date) {
    // The fields up to the time reference take 256 + 32 + 32 + 10 + 8 + 8 = 346 bytes, and zeros
    // fill the fixed part up to 602. Longer texts are cut so that the offsets hold.
    QByteArray body = description.leftJustified(256, '\0', true) + QByteArray(32, 'Z') +
                      QByteArray(32, '\0') + date.leftJustified(10, '\0', true) +
                      QByteArray("10:05:12") + little(quint64(time_reference), 8) +
                      QByteArray(602 - 346, '\0');
    return chunk("bext", body);
}

QByteArray info_chunk(const QByteArray& title) {
    return chunk("LIST", "INFO" + chunk("INAM", title + '\0'));
}

DecodedAudio decode_audio(const QString& path) {
    // As a float WAV stream: every build of FFmpeg writes WAV, not every one raw samples.
    const system::ToolResult decoded = system::run_and_wait(
        "ffmpeg", {"-v", "error", "-i", path, "-f", "wav", "-c:a", "pcm_f32le", "-"});
    const QByteArray& bytes = decoded.out;
    DecodedAudio audio;
    // The chunks after "RIFF....WAVE": the format, then the samples to the end of the stream.
    for (qsizetype at = 12; at + 8 <= bytes.size();) {
        const QByteArray id = bytes.mid(at, 4);
        const qsizetype size = qsizetype(read_little(bytes, at + 4, 4));
        if (id == "fmt " && at + 24 <= bytes.size()) {
            audio.channels = int(read_little(bytes, at + 10, 2));
            audio.sample_rate = int(read_little(bytes, at + 12, 4));
        } else if (id == "data") {
            // Takes everything to the end and ignores the stated size, since ffmpeg cannot go back
            // in a pipe to fill it in.
            const QByteArray samples = bytes.mid(at + 8);
            audio.samples.resize(samples.size() / qsizetype(sizeof(float)));
            std::memcpy(audio.samples.data(), samples.data(),
                        size_t(audio.samples.size()) * sizeof(float));
            break;
        }
        // Skips the header, the body and the padding byte of an odd body: a size of 3 moves on by
        // 12.
        at += 8 + size + (size & 1);
    }
    return audio;
}

double tone_amplitude(const DecodedAudio& audio, int channel, double frequency) {
    const qsizetype half_second = audio.sample_rate / 2;
    // At 48000 Hz this needs 36000 frames: 12000 skipped, then 24000 measured.
    const bool long_enough = audio.frames() >= audio.sample_rate / 4 + half_second;
    const qsizetype first = long_enough ? audio.sample_rate / 4 : 0;
    const qsizetype count = long_enough ? half_second : audio.frames();
    const double coefficient =
        2.0 * std::cos(2.0 * std::numbers::pi * frequency / audio.sample_rate);
    double previous = 0.0;
    double before = 0.0;
    // The filter keeps just its last two values, from which the power at the frequency follows
    // after the loop.
    for (qsizetype frame = first; frame < first + count; ++frame) {
        const double current =
            audio.samples[frame * audio.channels + channel] + coefficient * previous - before;
        before = previous;
        previous = current;
    }
    // Rounding can take this slightly below zero when the tone is absent, hence the floor before
    // the root. A peak of 0.25 over 24000 samples gives 3000 squared, and 2 * 3000 / 24000 is 0.25
    // again.
    const double power = previous * previous + before * before - coefficient * previous * before;
    // A sine of peak A over N samples gives a power of (A N / 2)^2.
    return 2.0 * std::sqrt(std::max(power, 0.0)) / double(std::max<qsizetype>(count, 1));
}

} // namespace wavrel::test
