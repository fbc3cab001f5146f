#pragma once

#include "json.h"

#include <QStringList>

namespace wavrel::config {

// The application identity: name, version and where releases are published.
const Json& APP_INFO();

// The folder that holds the running executable, its libraries and icon.ico.
QString program_directory();

// Values the settings dialog offers for the audio settings, in the order shown.
inline const QStringList OUTPUT_FORMAT_OPTIONS{"mp3", "flac", "ogg", "wav"};
inline const QStringList ENCODING_MODE_OPTIONS{"CBR", "VBR"};
inline const QStringList BITRATE_OPTIONS{"64", "96", "128", "160", "192", "224", "256", "320"};
inline const QStringList VBR_QUALITY_OPTIONS{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
inline const QStringList SAMPLERATE_OPTIONS{"Original", "22050", "44100", "48000"};
inline const QStringList CHANNEL_OPTIONS{"Original", "Mono", "Stereo"};

// The `audio` block of the default settings; also the per-key fallbacks of every
// reader of an audio settings record.
const Json& default_audio_settings();

// One text value of an audio settings record, with the default for a key that is
// missing or not text.
QString audio_setting(const Json& audio, std::string_view key);
// The overwrite flag of an audio settings record, with the same fallback rule.
bool audio_overwrite_existing(const Json& audio);

// The window palette, one value for both appearances. `success`, `warn` and `error` share
// a value; the roles differ by name only.
struct Palette {
    const char* bg;
    const char* surface;
    const char* elevated;
    const char* card;
    const char* input;
    const char* accent;
    const char* accent_h;
    const char* success;
    const char* success_h;
    const char* warn;
    const char* error;
    const char* text;
    const char* text2;
    const char* muted;
    const char* border;
    const char* btn2;
    const char* btn2_h;
};

inline constexpr Palette T{
    .bg = "#000000",
    .surface = "#111111",
    .elevated = "#1a1a1a",
    .card = "#222222",
    .input = "#000000",
    .accent = "#ffffff",
    .accent_h = "#e6e6e6",
    .success = "#ffffff",
    .success_h = "#e6e6e6",
    .warn = "#ffffff",
    .error = "#ffffff",
    .text = "#ffffff",
    .text2 = "#b3b3b3",
    .muted = "#808080",
    .border = "#333333",
    .btn2 = "#1a1a1a",
    .btn2_h = "#333333",
};

} // namespace wavrel::config
