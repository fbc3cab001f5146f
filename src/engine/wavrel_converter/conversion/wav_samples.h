#pragma once

#include "wavrel_converter/conversion/wav_header.h"

#include <QString>
#include <functional>
#include <span>
#include <stop_token>

// The samples of a plain WAV file read by this program itself, as floats, the way FFmpeg
// decodes them: for the measuring pass of a recording that reaches the encoder unchanged, it
// spares starting FFmpeg and piping every sample through it.
namespace wavrel::converter {

// Whether read_wav_samples can read the file: integer or float samples whose channels' positions
// are known (at most two channels, or named by the header).
bool samples_readable(const WavLength& wav);

// Reads what FFmpeg would convert (the data chunk as far as the file holds it), handing on
// whole frames of interleaved samples in pieces, and after each piece the share read so far
// (0 to 1). Throws Cancelled after a stop request and wavrel::Error when the file cannot be
// read.
void read_wav_samples(const QString& path, const WavLength& wav, std::stop_token stop,
                      const std::function<void(std::span<const float>, double read)>& on_frames);

} // namespace wavrel::converter
