#pragma once

#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <cstdint>
#include <optional>

namespace wavrel::converter {

// How a WAV file stores each sample, as its format chunk says; unknown for an extensible
// header that names neither integers nor floats.
enum class SampleCoding { unknown, integer, floating };

// The length of a plain PCM WAV file as its RIFF header tells it, and as its size does, and
// where and how its samples are stored.
struct WavLength {
    // The data chunk's size divided by the byte rate.
    double header_seconds = 0.0;
    // The bytes from the start of the data chunk to the end of the file divided by the byte
    // rate, leaving out well-formed chunks after the data (a LIST chunk of tags). Equal to
    // header_seconds for a file whose header is right; larger when the header was never
    // brought up to date (a recorder that stopped writing it), smaller when the file was cut
    // off.
    double file_seconds = 0.0;
    // As the format chunk gives them.
    int sample_rate = 0;
    int channels = 0;
    int bits_per_sample = 0;
    SampleCoding coding = SampleCoding::unknown;
    // The channels' positions as an extensible header names them; 0 where it names none.
    std::uint32_t channel_mask = 0;
    // Where the samples start, and the bytes of them that FFmpeg converts.
    qint64 data_offset = 0;
    qint64 converted_bytes = 0;

    // What FFmpeg converts: the data chunk, as far as the file holds it.
    double converted_seconds() const { return std::min(header_seconds, file_seconds); }
};

// The length of a plain PCM WAV file from its RIFF header. Nothing for any file whose header
// is not plainly consistent (not RIFF/WAVE, compressed, RF64, a streamed size, an empty data
// chunk), which the caller then hands to ffprobe, and for a path that is no regular file.
// Saves starting ffprobe once per recording.
std::optional<WavLength> wav_header_length(const QString& path);

// Why the file cannot be a WAV recording, in German, from what its first bytes and its kind
// tell (no regular file, not readable, empty, no RIFF/WAVE header); empty when it looks like
// one. Cheap enough for every file of a pick; whether FFmpeg can convert it shows later.
QString wav_problem(const QString& path);

// The German note on a file whose header and size disagree by a second or more ("Die
// Kopfdaten geben 2 s an, die Datei ist 30 s lang. Umgewandelt wurden 2 s."); empty when they
// agree.
QString wav_length_note(const WavLength& length);

} // namespace wavrel::converter
