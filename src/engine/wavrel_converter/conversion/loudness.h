#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Loudness normalisation with FFmpeg's loudnorm filter in two passes: a measuring pass that
// prints the recording's loudness as JSON, and the conversion, which is handed those
// measurements so that it can apply one constant gain instead of riding the level.
namespace wavrel::loudness {

// What the conversion aims at: integrated loudness in LUFS and the true-peak ceiling in dBTP.
struct Target {
    double integrated = -16.0;
    double true_peak = -1.5;
};

// What the measuring pass found, in loudnorm's own terms.
struct Measurement {
    double input_i = 0.0;
    double input_lra = 0.0;
    double input_tp = 0.0;
    double input_thresh = 0.0;
    double target_offset = 0.0;
};

// The setting's word for "leave the level as recorded".
inline const QString OFF = "aus";

// Told for a file converted without normalisation because it could not be measured.
inline const QString NOT_MEASURABLE_NOTE =
    "Lautheit nicht angeglichen: Aufnahme ist still oder zu kurz zum Messen";

// The target the settings ask for: nothing for "aus", otherwise the loudness (LUFS, from
// -70 to -5) and the ceiling (dBTP, from -9 to 0), the ranges loudnorm accepts. Throws
// wavrel::Error with a German message for any other value.
std::optional<Target> target_of(const QString& loudness_target, const QString& true_peak);

// The filter of the measuring pass; it changes nothing that is kept.
QString measuring_filter(const Target& target);

// The measurements in what FFmpeg printed during the measuring pass. Nothing when they are
// missing or when the recording has no loudness to aim from: digital silence ("-inf") or
// too short or too quiet to pass loudnorm's gate at -70 LUFS.
std::optional<Measurement> parse_measurement(const QString& ffmpeg_output);

// The filter of the conversion pass, built from the measurements.
QString conversion_filter(const Target& target, const Measurement& measured);

// The sample rate of the input's audio as FFmpeg described it ("Audio: pcm_s16le, 44100 Hz,
// ..."), or nothing. loudnorm works at 192 kHz internally and hands that rate on, so a
// conversion that keeps the original rate has to name it.
std::optional<int> input_sample_rate(const QString& ffmpeg_output);

} // namespace wavrel::loudness
