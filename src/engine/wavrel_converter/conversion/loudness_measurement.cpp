#include "wavrel_converter/conversion/loudness_measurement.h"

#include "wavrel_converter/conversion/float_wav_stream.h"
#include "wavrel_converter/conversion/loudness_meter.h"
#include "wavrel_converter/conversion/true_peak_meter.h"

#include <algorithm>

namespace wavrel::converter {

namespace {

// FFmpeg's command: the input shaped as the output will be, as a float WAV stream on standard
// output, whose header tells the rate and the channel positions that the meters work with.
QStringList measuring_command(const QString& input_path, const QString& ffmpeg_path,
                              const QString& shape_filter, int threads) {
    QStringList command = decoding_arguments(ffmpeg_path, absolute_native(input_path), threads);
    command.insert(1, "-nostats");
    if (!shape_filter.isEmpty()) {
        command << "-af" << shape_filter;
    }
    return command << "-c:a"
                   << "pcm_f32le"
                   << "-f"
                   << "wav"
                   << "-";
}

} // namespace

std::optional<loudness::Measurement> measure_loudness(const QString& input_path, double duration,
                                                      const QString& ffmpeg_path,
                                                      const QString& shape_filter, int threads,
                                                      const PercentCallback& progress_callback,
                                                      std::stop_token stop) {
    std::optional<LoudnessMeter> loudness;
    std::optional<TruePeakMeter> true_peak;
    double channels = 1.0;
    double expected_frames = 1.0;
    double frames = 0.0;
    int reported = -1;
    FloatWavStream stream(
        [&](const FloatStreamFormat& format) {
            loudness.emplace(format.sample_rate,
                             channel_weights(format.channels, format.channel_mask));
            true_peak.emplace(format.sample_rate, format.channels);
            channels = format.channels;
            expected_frames = std::max(duration * format.sample_rate, 1.0);
        },
        [&](std::span<const float> interleaved) {
            loudness->add(interleaved);
            true_peak->add(interleaved);
            frames += double(interleaved.size()) / channels;
            const int percent = int(std::clamp(frames / expected_frames * 100.0, 0.0, 100.0));
            if (progress_callback && percent != reported) {
                reported = percent;
                progress_callback(percent);
            }
        });
    run_ffmpeg_piped(measuring_command(input_path, ffmpeg_path, shape_filter, threads), input_path,
                     std::move(stop), [&stream](const QByteArray& bytes) { stream.feed(bytes); });
    stream.finish();
    const std::optional<double> integrated = loudness->integrated();
    if (!integrated) {
        return std::nullopt;
    }
    return loudness::Measurement{*integrated, true_peak->true_peak_db()};
}

} // namespace wavrel::converter
