#pragma once

#include <QString>
#include <optional>

// Loudness normalisation in two passes: a measuring pass (integrated loudness and true peak of
// the audio as the output will carry it, loudness_measurement), then the conversion with one
// constant gain, or, where that gain would lift the true peak above the ceiling, with the gain
// and a true-peak limiter.
namespace wavrel::loudness {

// What the conversion aims at: integrated loudness in LUFS and the true-peak ceiling in dBTP.
struct Target {
    double integrated = -16.0;
    double true_peak = -1.5;
};

// What the measuring pass found in the audio after the output's rate and channel layout.
struct Measurement {
    double integrated = 0.0; // LUFS; above 0 for a recording louder than full-scale sine
    double true_peak = 0.0;  // dBTP
};

// The setting's word for "leave the level as recorded".
inline const QString OFF = "aus";

// Told for a file converted without normalisation because it could not be measured.
inline const QString NOT_MEASURABLE_NOTE =
    "Lautheit nicht angeglichen: Aufnahme ist still oder zu kurz zum Messen";

// The target the settings ask for: nothing for "aus", otherwise the loudness (LUFS, from
// -70 to -5) and the ceiling (dBTP, from -9 to 0). Throws wavrel::Error with a German message
// for any other value.
std::optional<Target> target_of(const QString& loudness_target, const QString& true_peak);

// The true-peak ceiling the settings ask for (dBTP, from -9 to 0), which holds with the
// levelling off as well. Throws wavrel::Error with a German message for any other value.
double ceiling_of(const QString& true_peak);

// The note on a float recording whose peaks passed full scale and that was converted with
// `gain` (negative, dB) to keep them under the ceiling ("Aufnahme übersteuert (+4,3 dBFS): um
// 5,8 dB leiser umgewandelt").
QString over_full_scale_note(double sample_peak, double gain);

// How one file reaches the target: the filter of its conversion and whether the limiter is in
// it.
struct Leveling {
    QString filter;
    bool limited = false;
};

// One gain to the target when that keeps the true peak `headroom` dB under the ceiling, or a
// gain up to half a LU short of it that does; otherwise the gain with a true-peak limiter at
// that level, working on `sample_rate` (the
// output's) oversampled. Lossy encoders add peaks of their own, which the headroom leaves room
// for. `shape` comes first, as in the measuring pass.
Leveling leveling(const Target& target, const Measurement& measured, const QString& shape,
                  int sample_rate, double headroom);

// The integrated loudness that a limited conversion reached, from what FFmpeg printed.
std::optional<double> reached_loudness(const QString& ffmpeg_output);

// How far a limited conversion fell short of the target when it missed it by more than 1 LU;
// 0 otherwise, and when nothing was reached.
double shortfall(const Target& target, std::optional<double> reached);

// The note on a limited conversion: that the limiter held the peaks, and, when the target
// was missed by more than 1 LU, what was reached instead.
QString limited_note(const Target& target, std::optional<double> reached);

} // namespace wavrel::loudness
