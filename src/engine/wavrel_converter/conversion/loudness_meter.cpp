/*
 * Turns interleaved samples into one loudness figure without keeping the samples. add() filters
 * each weighted channel and sums its squared output; after step_frames_ frames, end_of_step()
 * merges the channels into one energy, joins it with the three before it into a block and stores
 * the block's power if it passes the absolute gate. integrated() applies the relative gate to the
 * stored powers and changes nothing, so it can be asked between calls to add(). Filter memories
 * and the unfinished step carry over, so splitting the stream between frames does not alter the
 * result.
 */
#include "wavrel_converter/conversion/loudness_meter.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <utility>

namespace wavrel::converter {

namespace {

// The mask bits of WAV (and of FFmpeg's layouts, whose first bits are the same).
constexpr std::uint32_t LOW_FREQUENCY = 0x8;
constexpr std::uint32_t SURROUND = 0x10 | 0x20 | 0x100 | 0x200 | 0x400 | 0x8000 | 0x10000 | 0x20000;
constexpr double SURROUND_WEIGHT = 1.41;

constexpr double ABSOLUTE_GATE_LUFS = -70.0;
constexpr double RELATIVE_GATE_LU = -10.0;
constexpr int STEPS_PER_BLOCK = 4; // 400 ms blocks that overlap by 75 %

double loudness_of(double power) {
    return -0.691 + 10.0 * std::log10(power);
}

double power_of(double loudness) {
    return std::pow(10.0, (loudness + 0.691) / 10.0);
}

// Needs at least one value, since an empty list would divide by zero; both callers check first.
double mean_of(const std::vector<double>& values) {
    return std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
}

} // namespace

std::vector<double> channel_weights(int channels, std::uint32_t wav_channel_mask) {
    std::vector<double> weights;
    std::uint32_t remaining = wav_channel_mask;
    // Each pass takes the lowest bit left: mask 0x3F gives the weights 1, 1, 1, 0, 1.41, 1.41.
    // Once the bits run out, position is 0 and the channel weighs 1.
    for (int channel = 0; channel < channels; ++channel) {
        // The channels of a masked stream come in the order of the mask's bits.
        const std::uint32_t position = remaining & (~remaining + 1);
        remaining &= ~position;
        weights.push_back(position & LOW_FREQUENCY ? 0.0
                          : position & SURROUND    ? SURROUND_WEIGHT
                                                   : 1.0);
    }
    return weights;
}

// The two K-weighting filters of BS.1770, from the analogue prototypes behind its 48 kHz
// coefficients, so that every rate is weighted alike without resampling first.
LoudnessMeter::LoudnessMeter(int sample_rate, std::vector<double> weights)
    : weights_(std::move(weights)), channels_(weights_.size()),
      step_frames_(std::max(1, (sample_rate + 5) / 10)) {
    const double rate = double(sample_rate);
    {
        const double gain_db = 3.999843853973347;
        const double q = 0.7071752369554196;
        // The tangent makes up for the bilinear transform's frequency warping, so the corner stays
        // at the same frequency at every rate.
        const double k = std::tan(std::numbers::pi * 1681.974450955533 / rate);
        const double vh = std::pow(10.0, gain_db / 20.0);
        const double vb = std::pow(vh, 0.4996667741545416);
        const double a0 = 1.0 + k / q + k * k;
        shelf_ = {(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0,
                  (vh - vb * k / q + k * k) / a0, 2.0 * (k * k - 1.0) / a0,
                  (1.0 - k / q + k * k) / a0};
    }
    {
        const double q = 0.5003270373238773;
        const double k = std::tan(std::numbers::pi * 38.13547087602444 / rate);
        const double a0 = 1.0 + k / q + k * k;
        // The numerator is not divided by a0; add() has 1, -2, 1 written into its formula, so a
        // change here must be made there too.
        high_pass_ = {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
    }
}

void LoudnessMeter::add(std::span<const float> interleaved) {
    const size_t channel_count = channels_.size();
    for (size_t frame = 0; frame + channel_count <= interleaved.size(); frame += channel_count) {
        for (size_t channel = 0; channel < channel_count; ++channel) {
            if (weights_[channel] == 0.0) {
                continue;
            }
            ChannelState& s = channels_[channel];
            const double x = interleaved[frame + channel];
            const double y = shelf_.b0 * x + shelf_.b1 * s.x1 + shelf_.b2 * s.x2 -
                             shelf_.a1 * s.y1 - shelf_.a2 * s.y2;
            // The shelf's past outputs are the high-pass's past inputs, so y1 and y2 serve both
            // filters and must not shift before this line.
            const double z = y - 2.0 * s.y1 + s.y2 - high_pass_.a1 * s.z1 - high_pass_.a2 * s.z2;
            s.x2 = s.x1;
            s.x1 = x;
            s.y2 = s.y1;
            s.y1 = y;
            s.z2 = s.z1;
            s.z1 = z;
            s.energy += z * z;
        }
        // At 44100 Hz a step is 4410 frames.
        if (++frames_in_step_ == step_frames_) {
            end_of_step();
        }
    }
}

void LoudnessMeter::end_of_step() {
    double weighted = 0.0;
    for (size_t channel = 0; channel < channels_.size(); ++channel) {
        weighted += weights_[channel] * channels_[channel].energy;
        channels_[channel].energy = 0.0;
    }
    frames_in_step_ = 0;
    recent_steps_.push_back(weighted);
    if (recent_steps_.size() > size_t(STEPS_PER_BLOCK)) {
        recent_steps_.erase(recent_steps_.begin());
    }
    // The first three steps yield no block; from then on each step completes one.
    if (recent_steps_.size() == size_t(STEPS_PER_BLOCK)) {
        const double power = mean_of(recent_steps_) / step_frames_;
        if (power > 0.0 && loudness_of(power) >= ABSOLUTE_GATE_LUFS) {
            gated_blocks_.push_back(power);
        }
    }
}

std::optional<double> LoudnessMeter::integrated() const {
    if (gated_blocks_.empty()) {
        return std::nullopt;
    }
    // The mean is taken over powers, not decibels, and 10 LU lower is a tenth of it. Powers 1.0
    // and 0.01 average 0.505, so the gate is 0.0505 and the quieter block drops out. The loudest
    // block is never below the mean, so kept is at least 1.
    const double relative_gate = power_of(loudness_of(mean_of(gated_blocks_)) + RELATIVE_GATE_LU);
    double sum = 0.0;
    int kept = 0;
    for (const double power : gated_blocks_) {
        if (power >= relative_gate) {
            sum += power;
            ++kept;
        }
    }
    return loudness_of(sum / kept);
}

} // namespace wavrel::converter
