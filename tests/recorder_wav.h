#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// WAV files as field recorders and mixing desks write them, made at test time: any channel
// count with or without a channel mask, integer or float samples (24 valid bits in 32-bit
// containers too), a tone per channel and loud claps, headers that count too little or
// nothing, chunks before and after the audio, RF64.
namespace wavrel::test {

struct RecorderWav {
    int sample_rate = 48000;
    int channels = 2;
    // The container's bits per sample, and the bits of it that carry the sample (0: all).
    int bits = 16;
    int valid_bits = 0;
    bool floating = false;
    // Written as WAVE_FORMAT_EXTENSIBLE, with this mask (0: no positions).
    bool extensible = false;
    quint32 channel_mask = 0;
    double seconds = 1.0;
    // The peak of each channel's tone, full scale 1; float samples may pass it.
    double amplitude = 0.25;
    // Each channel's tone in Hz; channel_tone() for channels not named here.
    QList<int> tones{};
    // Where a burst of full-scale clicks (5 ms) sits, in seconds: claps after a sermon.
    QList<double> claps_at{};
    // The audio the header's data size counts, where it differs from what is written; a
    // value of 0xFFFFFFFF bytes is written as such.
    std::optional<quint32> header_data_size{};
    // Whole chunks written before and after the audio.
    QByteArray before_data{};
    QByteArray after_data{};
    bool rf64 = false;
};

// The tone of channel `channel` (from 0) where RecorderWav names none, in Hz: even numbers of
// Hz, so that the half second tone_amplitude measures holds whole periods of each.
int channel_tone(int channel);

// Writes the file; fails the test when it cannot be written.
void write_recorder_wav(const QString& path, const RecorderWav& wav);

// The data size in bytes of `seconds` of the format.
quint32 data_bytes(const RecorderWav& wav, double seconds);

// A broadcast extension chunk with this description, time reference (samples since midnight)
// and origination date.
QByteArray bext_chunk(const QByteArray& description, qint64 time_reference,
                      const QByteArray& date = "2026-04-06");

// A LIST chunk of type INFO with the title (INAM).
QByteArray info_chunk(const QByteArray& title);

// The decoded samples of an audio file (any format FFmpeg reads), as floats, interleaved,
// with the file's channel count.
struct DecodedAudio {
    QList<float> samples;
    int channels = 0;
    int sample_rate = 0;
    qsizetype frames() const { return channels > 0 ? samples.size() / channels : 0; }
};
DecodedAudio decode_audio(const QString& path);

// The amplitude (1.0 = full scale) of a sine of `frequency` in one channel of decoded audio:
// one bin of the discrete Fourier transform (Goertzel) over the half second from 0.25 s, or
// over the whole of a shorter recording. A tone of an even number of Hz fills the half second
// with whole periods, so the other tones leave nothing in its measure.
double tone_amplitude(const DecodedAudio& audio, int channel, double frequency);

} // namespace wavrel::test
