#pragma once

#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <optional>

namespace wavrel::converter {

// How a WAV file stores each sample, as its format chunk says; unknown for an extensible
// header that names neither integers nor floats.
enum class SampleCoding { unknown, integer, floating };

// What is wrong with a header's size of the audio, judged against the file.
enum class HeaderFault {
    none,
    // The header counts less audio than the file holds: a recorder that never brought it up
    // to date after a power loss or a full card.
    stale,
    // A plain RIFF file beyond 4 GiB: its 32-bit sizes wrapped, and the header counts the
    // audio modulo 4 GiB.
    wrapped,
    // The header gives no size at all (0, or 0xFFFFFFFF of a recorder that streamed).
    missing,
    // The file ends before the audio the header counts: it was cut off.
    cut,
    // The audio is whole, but a chunk after it (bext, iXML, LIST) is cut off.
    trailing_chunk_cut,
};

// A WAV, RF64 or BW64 file of plain PCM or float samples as its header and its size tell
// it: where and how its samples are stored, and how much audio it really holds.
struct WavLength {
    // The audio the header's size counts, in seconds; 0 where it gives none.
    double header_seconds = 0.0;
    // The audio the file holds, in seconds: from the start of the samples to the end of the
    // file or to the chunks after them, whichever the file shows. Always what is converted.
    double file_seconds = 0.0;
    // As the format chunk gives them; bits_per_sample is the container's size, valid_bits the
    // bits of it that carry the sample (24 in a 32-bit container of some recorders).
    int sample_rate = 0;
    int channels = 0;
    int bits_per_sample = 0;
    int valid_bits = 0;
    SampleCoding coding = SampleCoding::unknown;
    // The channels' positions as an extensible header names them; 0 where it names none.
    std::uint32_t channel_mask = 0;
    // Where the samples start, and the bytes of them that are converted (whole frames).
    qint64 data_offset = 0;
    qint64 converted_bytes = 0;
    HeaderFault fault = HeaderFault::none;
    // The broadcast extension's time reference: samples since midnight at the first sample.
    std::optional<qint64> time_reference{};
    // The recording's own title (INFO "INAM") and the broadcast extension's origination date
    // ("2026-04-06"), where the file carries them.
    QString title{};
    QString origination_date{};

    double converted_seconds() const { return file_seconds; }
    // The number of whole frames that are converted.
    qint64 frames() const;
    // Whether the channels have positions a mix-down can follow: mono, stereo or a mask
    // that names every channel. A desk's multitrack names none.
    bool channels_assigned() const;
};

// The header and length of a WAV, RF64 or BW64 file of plain PCM or float samples. Nothing
// for any other file (not a WAVE file, compressed samples, no format before the samples, an
// implausible format) and for a path that is no regular file; those are handed to ffprobe.
std::optional<WavLength> wav_header_length(const QString& path);

// Why the file cannot be a WAV recording, in German, from what its first bytes and its kind
// tell (no regular file, not readable, empty, no RIFF/WAVE header); empty when it looks like
// one. Cheap enough for every file of a pick; whether FFmpeg can convert it shows later.
QString wav_problem(const QString& path);

// The German note on a file whose header is wrong ("Die Kopfdaten geben 2 s an, die Datei
// ist 1 min 0 s lang. Umgewandelt wurde die ganze Aufnahme (1 min 0 s)."); empty when the
// header is right or misses by less than a second.
QString wav_length_note(const WavLength& length);

// "42 s", "3 min 5 s", "1 h 12 min": how the user reads a recording's length.
QString length_text(double seconds);

} // namespace wavrel::converter
