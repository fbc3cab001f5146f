#pragma once

#include "wavrel_converter/conversion/ffmpeg.h"
#include "wavrel_converter/conversion/loudness.h"
#include "wavrel_converter/conversion/wav_header.h"

#include <QString>
#include <optional>
#include <stop_token>

// The measuring pass: FFmpeg decodes the whole input, shaped as the output will be, to float
// samples on a pipe, and this program measures them as they arrive. FFmpeg's own meter would
// resample every channel to 192 kHz to find the true peak, which costs more than an encoding.
namespace wavrel::converter {

// What the measuring pass found: the integrated loudness where the recording has one to aim
// from (not digital silence, not too short or too quiet to pass the gate at -70 LUFS), and
// its peaks, which a float recording may have beyond full scale.
struct SignalLevels {
    std::optional<double> integrated{}; // LUFS
    double true_peak = 0.0;             // dBTP
    double sample_peak = 0.0;           // dBFS; above 0 where float samples pass full scale

    // The loudness measurement, where there is one.
    std::optional<loudness::Measurement> loudness() const;
};

// The levels of the recording after `shape_filter` (the output's rate and layout; may be
// empty). A single plain WAV file (`wav`, its header) that reaches the encoder as it is, is
// read by this program itself. Throws Cancelled after a stop request and wavrel::Error with a
// German reason when FFmpeg fails or its samples cannot be read.
SignalLevels measure_levels(const RecordingInput& input, const std::optional<WavLength>& wav,
                            double duration, const QString& ffmpeg_path,
                            const QString& shape_filter, int threads,
                            const PercentCallback& progress_callback, std::stop_token stop);

} // namespace wavrel::converter
