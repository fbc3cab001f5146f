#pragma once

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

// A WAV stream of 32-bit float samples as FFmpeg writes it to a pipe: its header (format and
// channel mask; the sizes are unknown on a pipe and left aside), then the samples to the end of
// the stream. Read in the pieces the pipe delivers.
namespace wavrel::converter {

// What a stream of samples is: its rate, its channels, and where they are.
struct SampleFormat {
    int sample_rate = 0;
    int channels = 0;
    std::uint32_t channel_mask = 0; // 0 where the header names no positions
};

class FloatWavStream {
public:
    // Receives whole frames of interleaved samples, in the order they came.
    using FramesHandler = std::function<void(std::span<const float>)>;
    // Called once, when the header is read, before any frames.
    using FormatHandler = std::function<void(const SampleFormat&)>;

    FloatWavStream(FormatHandler on_format, FramesHandler on_frames);

    // Throws wavrel::Error when the header is not one of 32-bit float samples.
    void feed(const QByteArray& bytes);

    // Throws wavrel::Error when the stream ended before its first sample.
    void finish() const;

private:
    void read_header();
    void hand_on_frames();

    FormatHandler on_format_;
    FramesHandler on_frames_;
    QByteArray pending_;
    std::optional<SampleFormat> format_;
    std::vector<float> frames_;
};

} // namespace wavrel::converter
