#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Integrated loudness after BS.1770: K-weighting designed for the stream's own rate, 400 ms
// blocks every 100 ms, an absolute gate at -70 LUFS and a relative one 10 LU under the mean of
// the blocks that passed it. The measurement of one stream, fed in pieces as they arrive.
namespace wavrel::converter {

// The weight of each channel of a WAV channel mask in the sum of the channels' power: the
// low-frequency channels count nothing, the surround channels 1.41, every other channel 1. A
// stream without a mask weighs every channel 1.
std::vector<double> channel_weights(int channels, std::uint32_t wav_channel_mask);

class LoudnessMeter {
public:
    // One weight per channel, in the order of the interleaved samples.
    LoudnessMeter(int sample_rate, std::vector<double> weights);

    // Frames of interleaved samples, one value per channel each; whole frames only.
    void add(std::span<const float> interleaved);

    // The integrated loudness in LUFS of all that was added; nothing when no block passed the
    // absolute gate (digital silence, a recording shorter than one block or quieter than it).
    std::optional<double> integrated() const;

private:
    struct Biquad {
        double b0, b1, b2, a1, a2;
    };
    struct ChannelState {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0, z1 = 0, z2 = 0; // the two filters' memories
        double energy = 0;                                     // of the running 100 ms
    };

    void end_of_step();

    Biquad shelf_;
    Biquad high_pass_;
    std::vector<double> weights_;
    std::vector<ChannelState> channels_;
    int step_frames_;
    int frames_in_step_ = 0;
    // The weighted energy of the last four 100 ms steps, newest last.
    std::vector<double> recent_steps_;
    // The mean power of every block that passed the absolute gate.
    std::vector<double> gated_blocks_;
};

} // namespace wavrel::converter
