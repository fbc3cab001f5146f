#include "wavrel_converter/conversion/loudness_measurement.h"

#include "wavrel_converter/conversion/float_wav_stream.h"
#include "wavrel_converter/conversion/loudness_meter.h"
#include "wavrel_converter/conversion/true_peak_meter.h"
#include "wavrel_converter/conversion/wav_samples.h"

#include <algorithm>
#include <cmath>

namespace wavrel::converter {

namespace {

// FFmpeg's command: the input shaped as the output will be, as a float WAV stream on standard
// output, whose header tells the rate and the channel positions that the meters work with.
QStringList measuring_command(const RecordingInput& input, const QString& ffmpeg_path,
                              const QString& shape_filter, int threads) {
    QStringList command = decoding_arguments(ffmpeg_path, input, threads);
    command.insert(1, "-nostats");
    command << filter_arguments(input, shape_filter);
    return command << "-c:a"
                   << "pcm_f32le"
                   << "-f"
                   << "wav"
                   << "-";
}

// The level told for a recording without a single sample above zero.
constexpr double SILENCE_DB = -200.0;

// Both meters over one stream, started once its format is known, and the progress through it.
class Meters {
public:
    explicit Meters(const PercentCallback& progress_callback)
        : progress_callback_(progress_callback) {}

    void start(const SampleFormat& format) {
        loudness_.emplace(format.sample_rate,
                          channel_weights(format.channels, format.channel_mask));
        true_peak_.emplace(format.sample_rate, format.channels);
    }

    // `done`: the share of the stream measured with these frames, 0 to 1.
    void add(std::span<const float> interleaved, double done) {
        loudness_->add(interleaved);
        true_peak_->add(interleaved);
        for (const float sample : interleaved) {
            sample_peak_ = std::max(sample_peak_, std::abs(sample));
        }
        const int percent = int(std::clamp(done * 100.0, 0.0, 100.0));
        if (progress_callback_ && percent != reported_) {
            reported_ = percent;
            progress_callback_(percent);
        }
    }

    SignalLevels result() const {
        if (!loudness_) {
            return {std::nullopt, SILENCE_DB, SILENCE_DB};
        }
        return {loudness_->integrated(), true_peak_->true_peak_db(),
                sample_peak_ > 0.0f ? 20.0 * std::log10(double(sample_peak_)) : SILENCE_DB};
    }

private:
    const PercentCallback& progress_callback_;
    std::optional<LoudnessMeter> loudness_;
    std::optional<TruePeakMeter> true_peak_;
    int reported_ = -1;
    float sample_peak_ = 0.0f;
};

} // namespace

std::optional<loudness::Measurement> SignalLevels::loudness() const {
    return integrated ? std::optional(loudness::Measurement{*integrated, true_peak}) : std::nullopt;
}

SignalLevels measure_levels(const RecordingInput& input, const std::optional<WavLength>& wav,
                            double duration, const QString& ffmpeg_path,
                            const QString& shape_filter, int threads,
                            const PercentCallback& progress_callback, std::stop_token stop) {
    Meters meters(progress_callback);
    // A WAV recording that reaches the encoder as it is needs no decoder but this program.
    if (shape_filter.isEmpty() && input.size() == 1 && wav && samples_readable(*wav)) {
        meters.start({wav->sample_rate, wav->channels, wav->channel_mask});
        read_wav_samples(
            input.front().path, *wav, std::move(stop),
            [&meters](std::span<const float> frames, double done) { meters.add(frames, done); });
        return meters.result();
    }
    double expected_frames = 1.0;
    double channels = 1.0;
    double frames = 0.0;
    FloatWavStream stream(
        [&](const SampleFormat& format) {
            meters.start(format);
            channels = format.channels;
            expected_frames = std::max(duration * format.sample_rate, 1.0);
        },
        [&](std::span<const float> interleaved) {
            frames += double(interleaved.size()) / channels;
            meters.add(interleaved, frames / expected_frames);
        });
    run_ffmpeg_piped(measuring_command(input, ffmpeg_path, shape_filter, threads), input,
                     std::move(stop), [&stream](const QByteArray& bytes) { stream.feed(bytes); });
    stream.finish();
    return meters.result();
}

} // namespace wavrel::converter
