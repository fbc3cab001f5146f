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

// German weekday abbreviations of the date part, Monday first (QDate::dayOfWeek() - 1).
inline const QStringList WEEKDAY_SHORT_DE{"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};

// The `audio` block of the default settings; also the per-key fallbacks of every
// reader of an audio settings record.
const Json& default_audio_settings();

// One text value of an audio settings record, with the default for a key that is
// missing or not text.
QString audio_setting(const Json& audio, std::string_view key);
// The overwrite flag of an audio settings record, with the same fallback rule.
bool audio_overwrite_existing(const Json& audio);

} // namespace wavrel::config
