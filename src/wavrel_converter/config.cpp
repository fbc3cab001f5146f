#include "config.h"

#include <QCoreApplication>

namespace wavrel::config {

const Json& APP_INFO() {
    static const Json info = {
        {"app_name", "wavrel Converter"},
        {"app_version", "2.0.0"},
        {"repo_owner", "public"},
        {"repo_name", "wavrel-Converter"},
        {"gitea_api_base", "https://gitea.example.invalid/api/v1"},
        {"update_public_key", WAVREL_UPDATE_PUBLIC_KEY},
    };
    return info;
}

QString program_directory() { return QCoreApplication::applicationDirPath(); }

const Json& default_audio_settings() {
    static const Json defaults = {
        {"output_format", "mp3"}, {"bitrate", "192"},         {"encoding_mode", "CBR"},
        {"vbr_quality", "2"},     {"sample_rate", "Original"}, {"channels", "Original"},
        {"overwrite_existing", true},
    };
    return defaults;
}

QString audio_setting(const Json& audio, std::string_view key) {
    return json_text(audio, key, json_text(default_audio_settings(), key, QString()));
}

bool audio_overwrite_existing(const Json& audio) {
    return json_bool(audio, "overwrite_existing",
                     default_audio_settings().at("overwrite_existing").get<bool>());
}

} // namespace wavrel::config
