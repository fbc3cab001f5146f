#include "wavrel_converter/conversion/true_peak_meter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <numeric>

namespace wavrel::converter {

namespace {

// What FFmpeg's ebur128 meter resamples to for true peaks, and how its resampler does it by
// default: a sinc filter over the input's whole band (upsampling from any rate up to this one,
// it keeps all of it) under a Kaiser window of this shape, in at most this many phases.
constexpr long long TRUE_PEAK_RATE = 192000;
constexpr double KAISER_BETA = 9.0;
constexpr long long MOST_PHASES = 1024;

// The tap whose sample a filter's value belongs to, phase 0 falling on it.
constexpr int CENTRE = (TruePeakMeter::TAPS - 1) / 2;

// Input samples looked at together: the largest sample under their filters decides whether
// their interpolated values can hold a new peak at all. Most of a recording cannot.
constexpr size_t SPAN = 64;

// The modified Bessel function of the first kind, order 0, by its series.
double bessel_i0(double x) {
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 50 && term > sum * 1e-17; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// One phase of the filter, passing a constant unchanged: the taps for the value `phase` of a
// sample after the centre tap's sample.
std::array<double, TruePeakMeter::TAPS> phase_taps(double phase) {
    constexpr int TAPS = TruePeakMeter::TAPS;
    std::array<double, TAPS> taps{};
    for (int tap = 0; tap < TAPS; ++tap) {
        const double x = std::numbers::pi * (double(tap - CENTRE) - phase);
        const double sinc = x == 0.0 ? 1.0 : std::sin(x) / x;
        const double w = 2.0 * x / (TAPS * std::numbers::pi);
        taps[size_t(tap)] = sinc * bessel_i0(KAISER_BETA * std::sqrt(std::max(1.0 - w * w, 0.0)));
    }
    const double sum = std::accumulate(taps.begin(), taps.end(), 0.0);
    for (double& tap : taps) {
        tap /= sum;
    }
    return taps;
}

// Eight sums side by side, which the compiler turns into vector instructions.
float dot(const float* taps, const float* samples) {
    constexpr size_t WIDTH = 8;
    static_assert(TruePeakMeter::TAPS % WIDTH == 0);
    std::array<float, WIDTH> sums{};
    for (size_t i = 0; i < size_t(TruePeakMeter::TAPS); i += WIDTH) {
        for (size_t k = 0; k < WIDTH; ++k) {
            sums[k] += taps[i + k] * samples[i + k];
        }
    }
    return std::accumulate(sums.begin(), sums.end(), 0.0f);
}

} // namespace

TruePeakMeter::TruePeakMeter(int sample_rate, int channels)
    : channels_(channels), history_(size_t(std::max(channels, 0))) {
    const long long rate = std::max(sample_rate, 1);
    const long long common = std::gcd(rate, TRUE_PEAK_RATE);
    step_ = rate / common;
    grid_ = TRUE_PEAK_RATE / common;
    const long long phases = std::min(grid_, MOST_PHASES);
    for (long long phase = 0; phase < phases; ++phase) {
        const std::array<double, TAPS> taps = phase_taps(double(phase) / double(phases));
        double magnitude = 0.0;
        for (const double tap : taps) {
            filter_.push_back(float(tap));
            magnitude += std::abs(tap);
        }
        bound_factors_.push_back(float(magnitude));
        largest_bound_factor_ = std::max(largest_bound_factor_, float(magnitude));
    }
}

void TruePeakMeter::add(std::span<const float> interleaved) {
    const size_t count = size_t(channels_);
    if (count == 0) {
        return;
    }
    const size_t frames = interleaved.size() / count;
    for (size_t channel = 0; channel < count; ++channel) {
        std::vector<float>& samples = history_[channel];
        const size_t before = samples.size();
        samples.resize(before + frames);
        for (size_t frame = 0; frame < frames; ++frame) {
            samples[before + frame] = interleaved[frame * count + channel];
        }
    }
    if (!started_) {
        if (history_.front().size() < size_t(TAPS)) {
            return;
        }
        // Before its first sample the stream is taken as its mirror image, as FFmpeg's
        // resampler takes it: a recording that starts away from zero has no step there.
        for (std::vector<float>& samples : history_) {
            const std::vector<float> mirror(samples.rend() - TAPS, samples.rend() - 1);
            samples.insert(samples.begin(), mirror.begin(), mirror.end());
        }
        // The first value is the one at the first sample: its filter's centre lies there.
        next_ = {size_t(TAPS - 1 - CENTRE), 0};
        started_ = true;
    }
    // Every channel is interpolated at the same instants.
    const Position from = next_;
    for (std::vector<float>& samples : history_) {
        next_ = from;
        const size_t end = samples.size() - (TAPS - 1);
        scan(samples, end);
        samples.erase(samples.begin(), samples.begin() + std::ptrdiff_t(end));
        next_.sample -= end;
    }
}

void TruePeakMeter::advance(long long values) {
    next_.offset += values * step_;
    if (next_.offset >= grid_) {
        next_.sample += size_t(next_.offset / grid_);
        next_.offset %= grid_;
    }
}

void TruePeakMeter::scan(const std::vector<float>& samples, size_t end) {
    const long long phases = std::ssize(bound_factors_);
    while (next_.sample < end) {
        const size_t span_end = std::min(end, next_.sample + SPAN);
        const auto [low, high] =
            std::minmax_element(samples.begin() + std::ptrdiff_t(next_.sample),
                                samples.begin() + std::ptrdiff_t(span_end + TAPS - 1));
        const float largest = std::max(-*low, *high);
        if (largest * largest_bound_factor_ <= peak_) {
            // Straight to the first value whose filter starts after the span.
            const long long distance =
                static_cast<long long>(span_end - next_.sample) * grid_ - next_.offset;
            advance((distance + step_ - 1) / step_);
            continue;
        }
        while (next_.sample < span_end) {
            const long long phase = phases == grid_ ? next_.offset : next_.offset * phases / grid_;
            if (largest * bound_factors_[size_t(phase)] > peak_) {
                const float value =
                    dot(filter_.data() + phase * TAPS, samples.data() + next_.sample);
                peak_ = std::max(peak_, std::abs(value));
            }
            advance(1);
        }
    }
}

double TruePeakMeter::true_peak_db() const {
    return 20.0 * std::log10(double(peak_));
}

} // namespace wavrel::converter
