/*
 * Keeps the program's identity, its settings, the export history and the colour palette in use.
 * Fixed values and paths are function-local statics, built at the first call, so one can build on
 * another whichever is asked for first. Identity and settings start from built-in defaults and are
 * overlaid with a JSON file, from the program folder or the configuration folder; a file that
 * cannot be used leaves the defaults standing, while a failed save throws Error. A
 * QCoreApplication must exist before the identity is first read.
 */
#include "config.h"

#include "error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace wavrel::config {

namespace {

const QString CONFIG_DIR_NAME = "wavrel-Converter";

// Absent, unreadable and unparsable files all count as absent.
std::optional<Json> read_json_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // readAll() has no failure result of its own and may return only part of the file, so the
    // error state has to be asked before the content is parsed.
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return parse_json(content);
}

// A full disk first shows as a short write without an error; writing the rest then fails
// with the system's reason, which the caller's message needs.
bool write_all(QSaveFile& file, const QByteArray& content) {
    qint64 written = 0;
    // Each pass continues where the last one stopped: if 60 of 100 bytes were taken, the next
    // write starts at offset 60 with 40 left. Empty content skips the loop and counts as written.
    while (written < content.size()) {
        const qint64 count = file.write(content.constData() + written, content.size() - written);
        // Zero has to end the loop as well as -1, since without progress it would never finish.
        if (count <= 0) {
            return false;
        }
        written += count;
    }
    return true;
}

// The old file is replaced only by a complete new one, so a crash or a full disk in the
// middle of a save never leaves half a document behind.
void write_json_file(const QString& path, const Json& document) {
    const QByteArray content = written_json(document);
    QSaveFile file(path);
    // The chain stops at the first step that fails, so errorString() describes that step. Without
    // a successful commit() the QSaveFile drops its temporary file and the old document stays.
    if (!file.open(QIODevice::WriteOnly) || !write_all(file, content) || !file.commit()) {
        throw Error(QString("Die Datei %1 konnte nicht gespeichert werden: %2")
                        .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
}

QString config_base_dir() {
#if defined(Q_OS_WIN)
    return QDir::home().filePath("AppData/Roaming");
#elif defined(Q_OS_MACOS)
    return QDir::home().filePath("Library/Application Support");
#else
    return QDir::home().filePath(".config");
#endif
}

} // namespace

// Called for the side effects: the first use builds the statics, reads config.json and creates the
// configuration folder. A missing application object or a folder that cannot be created thus shows
// up here and not in the middle of later work. A static whose initialiser throws stays unbuilt,
// and the next call tries again.
void initialize() {
    APP_INFO();
    SETTINGS_FILE();
    HISTORY_FILE();
}

bool is_standalone() {
    return WAVREL_STANDALONE;
}

QString program_directory() {
    // Without the application object Qt cannot tell where the executable lies, and the
    // identity would silently miss config.json.
    if (!QCoreApplication::instance()) {
        throw std::logic_error("program_directory() needs a QCoreApplication");
    }
    return QCoreApplication::applicationDirPath();
}

const Json& APP_INFO() {
    // The lambda lets the overrides go in while the object is still mutable; afterwards it is
    // const for the rest of the process, so later changes to config.json need a restart.
    static const Json info = [] {
        Json info = {
            {"app_name", "wavrel Converter"},
            {"app_version", "2.0.0"},
            {"repo_owner", "public"},
            {"repo_name", "wavrel-Converter"},
            {"gitea_api_base", "https://gitea.example.invalid/api/v1"},
            {"update_public_key", WAVREL_UPDATE_PUBLIC_KEY},
        };
        _load_app_info(info, program_directory());
        return info;
    }();
    return info;
}

void _load_app_info(Json& info, const QString& directory) {
    const std::optional<Json> overrides = read_json_file(QDir(directory).filePath("config.json"));
    if (!overrides || !overrides->is_object()) {
        return;
    }
    for (const auto& [key, value] : overrides->items()) {
        // Only keys that already exist are held to their type: "app_version": 3 is skipped because
        // the built-in value is text, while a key unknown to the defaults is added with whatever
        // type it has.
        const auto field = info.find(key);
        // Readers of the identity rely on its fields being text.
        if (field != info.end() && field->type() != value.type()) {
            continue;
        }
        info[key] = value;
    }
}

// The folder is created once, at the first call; the settings and history paths both go through
// here, so neither exists without an attempt to create it.
const QString& CONFIG_DIR() {
    static const QString dir = _get_config_dir();
    return dir;
}

const QString& SETTINGS_FILE() {
    static const QString path = QDir(CONFIG_DIR()).filePath("settings.json");
    return path;
}

const QString& HISTORY_FILE() {
    static const QString path = QDir(CONFIG_DIR()).filePath("history.json");
    return path;
}

QString _get_config_dir() {
    const QString dir = QDir(config_base_dir()).filePath(CONFIG_DIR_NAME);
    std::error_code error;
    // An existing folder is not an error here. The overload with an error code is used so that a
    // failure becomes an Error with a German message and not a filesystem_error.
    std::filesystem::create_directories(std::filesystem::path(dir.toStdU16String()), error);
    if (error) {
        throw Error(
            QString("Der Konfigurationsordner %1 konnte nicht angelegt werden: %2")
                .arg(QDir::toNativeSeparators(dir), QString::fromStdString(error.message())));
    }
    return dir;
}

const Json& DEFAULT_EXPORT_PATHS() {
    static const Json paths = {
        {"Gottesdienst", "gottesdienste"},
        {"Hochzeit", "hochzeiten"},
        {"Weissagung", "weissagungen"},
        {"Jugend", "jugend"},
    };
    return paths;
}

const Json& DEFAULT_SETTINGS() {
    static const Json settings = {
        {"threads", 0},
        {"appearance_mode", "Dark"},
        {"check_updates_on_start", true},
        {"audio", default_audio_settings()},
        {"metadata",
         {
             {"artist", ""},
             {"cover", ""},
             {"auto_track_number", true},
             {"auto_album_from_folder", true},
         }},
        {"export_paths", DEFAULT_EXPORT_PATHS()},
    };
    return settings;
}

Json load_settings() {
    const std::optional<Json> stored = read_json_file(SETTINGS_FILE());
    if (!stored || !stored->is_object()) {
        return DEFAULT_SETTINGS();
    }
    // Stored values win, and keys the file lacks come from the defaults, so a settings file
    // written before a setting existed still loads complete.
    return _deep_merge(DEFAULT_SETTINGS(), *stored);
}

void save_settings(const Json& settings) {
    write_json_file(SETTINGS_FILE(), settings);
}

// Merges objects key by key at every depth; anything else, arrays included, is replaced whole.
// With {"audio": {"bitrate": "320"}} over the defaults, the bitrate becomes "320" and
// output_format stays "mp3". Keys found only in the overrides are kept, and neither argument is
// changed.
Json _deep_merge(const Json& base, const Json& overrides) {
    Json result = base;
    for (const auto& [key, value] : overrides.items()) {
        const auto existing = result.find(key);
        if (existing != result.end() && existing->is_object() && value.is_object()) {
            *existing = _deep_merge(*existing, value);
        } else {
            result[key] = value;
        }
    }
    return result;
}

Json history_entry(const QDateTime& finished_at, const QString& export_folder,
                   const QStringList& file_names) {
    // Starting from an explicit array keeps "dateien" a list even without file names; a
    // default-constructed Json would be null.
    Json files = Json::array();
    for (const QString& name : file_names) {
        files.push_back(to_utf8(name));
    }
    return {
        {"datum", to_utf8(finished_at.toString("dd.MM.yyyy HH:mm"))},
        {"ordner", to_utf8(QDir::toNativeSeparators(export_folder))},
        {"dateien", files},
    };
}

void save_export_history(const Json& entry) {
    std::optional<Json> stored = read_json_file(HISTORY_FILE());
    Json history = stored && stored->is_array() ? std::move(*stored) : Json::array();
    // Entries are appended, so the list runs from the oldest to the newest, and the whole file is
    // rewritten for each one.
    history.push_back(entry);
    write_json_file(HISTORY_FILE(), history);
}

int threads_setting(const Json& settings) {
    // at() throws for a missing key, so "threads" must stay in the defaults.
    const int automatic = DEFAULT_SETTINGS().at("threads").get<int>();
    const int threads = json_int(settings, "threads", automatic);
    // A negative number from a hand-edited file counts as not set: -4 gives the default 0, while 0
    // and above pass through without an upper limit.
    return threads >= 0 ? threads : automatic;
}

const Json& default_audio_settings() {
    static const Json defaults = {
        {"output_format", "mp3"},     {"bitrate", "192"},          {"encoding_mode", "CBR"},
        {"vbr_quality", "2"},         {"sample_rate", "Original"}, {"channels", "Original"},
        {"overwrite_existing", true},
    };
    return defaults;
}

QString audio_setting(const Json& audio, std::string_view key) {
    // The inner call supplies the fallback for the outer one; a key that neither record holds
    // gives an empty string.
    return json_text(audio, key, json_text(default_audio_settings(), key, QString()));
}

bool audio_overwrite_existing(const Json& audio) {
    return json_bool(audio, "overwrite_existing",
                     default_audio_settings().at("overwrite_existing").get<bool>());
}

namespace {

// Read on the UI thread only, like every widget that shows it.
const Palette* palette_in_force = &DARK_PALETTE;

} // namespace

// The reference belongs to the palette in force at the time of the call; code that keeps it across
// use_palette() goes on reading the old colours.
const Palette& T() {
    return *palette_in_force;
}

// Only the address is kept, so the palette must outlive its use here; a temporary would leave T()
// with a dangling pointer.
void use_palette(const Palette& palette) {
    palette_in_force = &palette;
}

} // namespace wavrel::config
