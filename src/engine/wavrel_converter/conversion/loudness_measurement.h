#pragma once

#include "wavrel_converter/conversion/ffmpeg.h"
#include "wavrel_converter/conversion/loudness.h"

#include <QString>
#include <optional>
#include <stop_token>

// The measuring pass: FFmpeg decodes the whole input, shaped as the output will be, to float
// samples on a pipe, and this program measures them as they arrive. FFmpeg's own meter would
// resample every channel to 192 kHz to find the true peak, which costs more than an encoding.
namespace wavrel::converter {

// The integrated loudness and true peak of the input after `shape_filter` (the output's rate
// and layout; may be empty). Nothing when the recording has no loudness to aim from: digital
// silence, or too short or too quiet to pass the gate at -70 LUFS. Throws Cancelled after a
// stop request and wavrel::Error with a German reason when FFmpeg fails or its samples cannot
// be read.
std::optional<loudness::Measurement> measure_loudness(const QString& input_path, double duration,
                                                      const QString& ffmpeg_path,
                                                      const QString& shape_filter, int threads,
                                                      const PercentCallback& progress_callback,
                                                      std::stop_token stop);

} // namespace wavrel::converter
