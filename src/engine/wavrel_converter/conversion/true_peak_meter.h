#pragma once

#include <span>
#include <vector>

// The true peak of a stream: the largest magnitude of its samples interpolated at 192 kHz, by
// the windowed-sinc filter and at the very instants at which FFmpeg's resampler interpolates
// them when its ebur128 meter reads true peaks, so that both agree. Fed in pieces as they
// arrive.
namespace wavrel::converter {

class TruePeakMeter {
public:
    TruePeakMeter(int sample_rate, int channels);

    // Frames of interleaved samples, one value per channel each; whole frames only.
    void add(std::span<const float> interleaved);

    // The true peak in dBTP of all that was added; minus infinity for digital silence.
    double true_peak_db() const;

    static constexpr int TAPS = 32;

private:
    // The interpolated values whose filter starts before `end` in `samples`.
    void scan(const std::vector<float>& samples, size_t end);
    // Moves on by that many interpolated values.
    void advance(long long values);

    // The filter of each phase, TAPS values each, one phase after the other.
    std::vector<float> filter_;
    // No value a phase interpolates exceeds the largest sample under the filter times the sum
    // of that phase's tap magnitudes.
    std::vector<float> bound_factors_;
    float largest_bound_factor_ = 0.0f;
    // Interpolated values lie step_ / grid_ samples apart.
    long long step_;
    long long grid_;
    // Where the next one is: its filter's first sample in the channel's samples, and how far
    // past it its instant lies, in 1 / grid_ of a sample.
    struct Position {
        size_t sample = 0;
        long long offset = 0;
    };
    Position next_;
    int channels_;
    // Per channel the last TAPS - 1 samples, followed by the ones being scanned; until the
    // first TAPS samples have come, those alone.
    std::vector<std::vector<float>> history_;
    bool started_ = false;
    float peak_ = 0.0f;
};

} // namespace wavrel::converter
