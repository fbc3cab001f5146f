/*
 * Finds the per-user configuration folder and reads and writes the two JSON documents in it, the
 * settings and the run history, besides holding the program's identity and the colour palette in
 * force. Values that depend on the machine sit in function-local statics that build on one
 * another: home folder, configuration folder, file paths. Settings are layered: the file holds
 * what was saved, and the defaults are merged under it on each load. Writers read, change and
 * write under a lock on the file concerned, while plain reads take none. A damaged settings file
 * is moved aside by a load or a save, a damaged history only by an append.
 */
#include "wavrel_converter/storage/config.h"
#include "wavrel_converter/storage/config_detail.h"

#include "app_version.h"
#include "wavrel_converter/common/error.h"
#include "wavrel_converter/common/folder.h"
#include "wavrel_converter/platform/program_paths.h"
#include "wavrel_converter/storage/history_file.h"
#include "wavrel_converter/storage/json_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <optional>
#include <stdexcept>
#include <utility>

namespace wavrel::config {

namespace {

// Initialised when the program loads, like other globals, so code that runs before main in another
// source file must not ask for the configuration folder.
const QString CONFIG_DIR_NAME = "wavrel-Converter";

// Absent, unreadable, unparsable and not regular files all count as absent.
std::optional<Json> read_json_file(const QString& path) {
    // Callers of this helper cannot tell a missing file from a damaged one. The settings and the
    // history need that difference and call json_file::read themselves.
    json_file::ReadResult result = json_file::read(path);
    if (result.found != json_file::Found::Document) {
        return std::nullopt;
    }
    return std::move(result.document);
}

// Without a home folder Qt answers the root folder, and settings and history would land in
// "/.config", shared by everyone or refused; the user is told instead.
QDir home_folder() {
    const QString variable = platform::home_variable();
    const QString home = platform::home_path();
    // The empty case is tested on the text itself, because QDir takes an empty path for the
    // working folder, which would pass as a home.
    if (home.isEmpty() || QDir(home).isRoot()) {
        throw Error(QString("Kein Benutzerordner: Die Umgebungsvariable %1 ist nicht gesetzt, "
                            "leer oder nennt das Wurzelverzeichnis. Ohne Benutzerordner können "
                            "Einstellungen und Verlauf nicht gespeichert werden.")
                        .arg(variable));
    }
    if (!QFileInfo(home).isDir()) {
        throw Error(QString("Der Benutzerordner %1 (Umgebungsvariable %2) ist kein vorhandener "
                            "Ordner. Ohne Benutzerordner können Einstellungen und Verlauf nicht "
                            "gespeichert werden.")
                        .arg(QDir::toNativeSeparators(home), variable));
    }
    return QDir(home);
}

// Goes through home_folder(), so its checks have passed before the platform derives a path or
// anything is created.
QString config_base_dir() {
    return platform::config_base_dir(home_folder());
}

} // namespace

// The results are dropped; the calls matter for filling the statics behind them. CONFIG_DIR()
// needs no call of its own, since SETTINGS_FILE() asks for it, and an Error from creating the
// folder passes through to the caller.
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
    // Built by one call of the lambda, and config.json is read only then; a later edit of that
    // file takes effect at the next start. If program_directory() throws, the static stays unset
    // and the next call tries again.
    static const Json info = [] {
        Json built = {
            {"app_name", "wavrel Converter"},
            {"app_version", APP_VERSION},
            {"repo_owner", "public"},
            {"repo_name", "wavrel-Converter"},
            {"gitea_api_base", "https://gitea.example.invalid/api/v1"},
            {"update_public_key", WAVREL_UPDATE_PUBLIC_KEY},
        };
        _load_app_info(built, program_directory());
        return built;
    }();
    return info;
}

// Changes `info` in place. A known field is replaced only by a value of its own type:
// {"repo_name": "x"} is taken, {"repo_name": 5} is passed over and the built-in name stays. A key
// the identity does not have is added with whatever type it brings.
void _load_app_info(Json& info, const QString& directory) {
    const std::optional<Json> overrides = read_json_file(QDir(directory).filePath("config.json"));
    if (!overrides || !overrides->is_object()) {
        return;
    }
    for (const auto& [key, value] : overrides->items()) {
        const auto field = info.find(key);
        // Readers of the identity rely on its fields being text.
        if (field != info.end() && field->type() != value.type()) {
            continue;
        }
        info[key] = value;
    }
}

const QString& CONFIG_DIR() {
    // When _get_config_dir() throws, C++ leaves the static uninitialised, so the next call repeats
    // the whole search instead of answering an empty path. Once it has succeeded, a changed home
    // variable has no effect.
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
    make_folder(dir, "Der Konfigurationsordner");
    // An existing folder on a read-only disk is no error to make_folder, but every
    // later save would fail.
    if (!QFileInfo(dir).isWritable()) {
        throw Error(QString("Der Konfigurationsordner %1 ist nicht beschreibbar; Einstellungen "
                            "und Verlauf können nicht gespeichert werden.")
                        .arg(QDir::toNativeSeparators(dir)));
    }
    return dir;
}

// Merged key by key under the file's `export_paths`, so a type missing from settings.json still
// gets its folder from here.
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
    // Blocks are nested objects so that _deep_merge can fill them singly: a file holding only
    // {"metadata": {"artist": "X"}} keeps the defaults of the other three metadata keys and of
    // every other block.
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

namespace {

// A regular file at the settings path that holds no settings document.
bool is_unusable_settings_file(const json_file::ReadResult& stored) {
    // Absent and not regular files are not counted here, so they are never moved aside. A valid
    // JSON document such as [1, 2] is, because settings must be an object.
    return stored.found == json_file::Found::Unreadable ||
           (stored.found == json_file::Found::Document && !stored.document.is_object());
}

// The document settings.json holds; an empty one when there is none. An unusable file is
// moved aside first and `notice` tells where. The caller holds the lock, so no other
// program moves or replaces the file meanwhile.
Json stored_settings(QString& notice) {
    // Read again although callers have looked at the file before: that look was without the lock,
    // and another program may have moved or replaced the file since. If it is usable by now, its
    // content is taken and `notice` stays untouched.
    json_file::ReadResult stored = json_file::read(SETTINGS_FILE());
    if (is_unusable_settings_file(stored)) {
        notice =
            QString("Die Einstellungsdatei war unlesbar und wurde nach %1 verschoben; es "
                    "gelten die Standardeinstellungen.")
                .arg(QDir::toNativeSeparators(json_file::set_aside_unreadable(SETTINGS_FILE())));
        return Json::object();
    }
    return stored.found == json_file::Found::Document ? std::move(stored.document) : Json::object();
}

void hand_over(QString* notice, QString text) {
    if (notice) {
        *notice = std::move(text);
    }
}

} // namespace

Json load_settings(QString* notice) {
    // The usual case ends without a lock, so starting the program does not wait for one that is
    // saving. Only an unusable file, which has to be moved, leads to the locked part below.
    const json_file::ReadResult stored = json_file::read(SETTINGS_FILE());
    if (!is_unusable_settings_file(stored)) {
        hand_over(notice, {});
        return _deep_merge(DEFAULT_SETTINGS(), stored.found == json_file::Found::Document
                                                   ? stored.document
                                                   : Json::object());
    }
    QString told;
    // Stays an empty object when the lock or the move fails, so the merge at the end yields the
    // plain defaults.
    Json settings = Json::object();
    try {
        json_file::locked(SETTINGS_FILE(), [&] { settings = stored_settings(told); });
    } catch (const Error& error) {
        // The file stays where it is, so the next save fails the same way instead of
        // writing over it.
        told = error.text() + " Es gelten die Standardeinstellungen.";
    }
    hand_over(notice, told);
    return _deep_merge(DEFAULT_SETTINGS(), settings);
}

namespace {

// The stored settings when they already hold the changes; nothing otherwise. Saving them again
// would only cost the lock and a synced write, which every run of the command line would wait
// for before its first file.
std::optional<Json> already_stored(const Json& changes) {
    // An Error here is swallowed on purpose: the answer is then "not stored", and save_settings()
    // goes on to the locked write, which reports a lasting failure itself.
    try {
        json_file::ReadResult stored = json_file::read(SETTINGS_FILE());
        // The changes are stored already when merging them alters nothing: {"threads": 4} against
        // a file with "threads": 4 needs no write. Against a file without that key it does, even
        // if the value equals the default. The object check must come before the merge, which sets
        // keys by name.
        if (stored.found == json_file::Found::Document && !is_unusable_settings_file(stored) &&
            _deep_merge(stored.document, changes) == stored.document) {
            return std::move(stored.document);
        }
    } catch (const Error&) {
    }
    return std::nullopt;
}

} // namespace

Json save_settings(const Json& changes, QString* notice) {
    if (const std::optional<Json> stored = already_stored(changes)) {
        hand_over(notice, {});
        return _deep_merge(DEFAULT_SETTINGS(), *stored);
    }
    QString told;
    Json saved;
    // Read, changed and written under the lock, so that programs saving at the same time
    // each keep the others' keys.
    json_file::locked(SETTINGS_FILE(), [&] {
        // The defaults are left out of what is written and merged only into the answer. The file
        // thus holds just keys somebody saved, and a default changed in a later build still
        // reaches users who never set that key.
        const Json stored = _deep_merge(stored_settings(told), changes);
        json_file::write(SETTINGS_FILE(), stored);
        saved = _deep_merge(DEFAULT_SETTINGS(), stored);
    });
    hand_over(notice, told);
    return saved;
}

// With `shown` {"threads": 0, "audio": {"bitrate": "192", "channels": "Mono"}} and only the
// bitrate edited to "128", the result is {"audio": {"bitrate": "128"}}. Arrays are compared and
// taken whole. A key that `edited` lacks is not reported, as a merge could not remove it anyway.
Json settings_changes(const Json& shown, const Json& edited) {
    Json changes = Json::object();
    for (const auto& [key, value] : edited.items()) {
        const auto before = shown.find(key);
        if (before == shown.end()) {
            changes[key] = value;
        } else if (before->is_object() && value.is_object()) {
            // An object without differences is dropped; an empty one would make the result look
            // like a change.
            if (Json inner = settings_changes(*before, value); !inner.empty()) {
                changes[key] = std::move(inner);
            }
        } else if (*before != value) {
            changes[key] = value;
        }
    }
    return changes;
}

// Works on a copy of `base`. Objects on both sides are merged recursively; in all other cases,
// arrays included, the override replaces the value. Keys are only set, never removed: a null
// override stores null.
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

QString stored_folder(const QString& folder) {
    // Separators are unified first, and cleanPath then resolves "." and "..": with the working
    // folder /home/u, "out/../export" becomes "/home/u/export". The folder need not exist, since
    // only the text is worked on.
    const QString absolute = QDir::current().absoluteFilePath(QDir::fromNativeSeparators(folder));
    return QDir::toNativeSeparators(QDir::cleanPath(absolute));
}

Json history_entry(const QDateTime& finished_at, const QString& export_folder,
                   const QStringList& file_names, const NotConvertedCounts& not_converted) {
    Json files = Json::array();
    for (const QString& name : file_names) {
        files.push_back(to_utf8(name));
    }
    // The German keys are the file format and are read back by history_record(). Renaming one here
    // alone would make new entries show an empty text or a count of 0.
    return {
        {"datum", to_utf8(finished_at.toString("dd.MM.yyyy HH:mm"))},
        {"ordner", to_utf8(stored_folder(export_folder))},
        {"dateien", files},
        {"fehlgeschlagen", not_converted.failed},
        {"abgebrochen", not_converted.cancelled},
        {"übersprungen", not_converted.skipped},
    };
}

// The notes are put together after the lock is released, so other programs wait only for the
// append itself. Both can occur in one call, the set-aside note first.
QStringList save_export_history(const Json& entry) {
    history_file::Appended appended;
    json_file::locked(HISTORY_FILE(),
                      [&] { appended = history_file::append(HISTORY_FILE(), entry); });
    QStringList notes;
    if (appended.set_aside) {
        notes << QString("Der bisherige Verlauf war unlesbar und wurde nach %1 verschoben; ein "
                         "neuer Verlauf wurde begonnen.")
                     .arg(QDir::toNativeSeparators(*appended.set_aside));
    }
    if (appended.archived_to) {
        notes << QString("Die ältesten Einträge des Verlaufs wurden nach %1 verschoben, damit er "
                         "unter der Höchstgröße von %2 MB bleibt und lesbar ist.")
                     .arg(QDir::toNativeSeparators(*appended.archived_to))
                     .arg(json_file::MAX_FILE_SIZE / (1024 * 1024));
    }
    return notes;
}

namespace {

// Asked for whatever is neither absent nor a list. Only the not regular case has a text of its
// own, because there the user must act; the second text also covers a readable document that is no
// array.
QString damaged_history_text(json_file::Found found) {
    const QString path = QDir::toNativeSeparators(HISTORY_FILE());
    if (found == json_file::Found::NotRegular) {
        return QString("Der Verlauf kann nicht gelesen werden: Unter %1 liegt keine gewöhnliche "
                       "Datei, sondern etwa ein Ordner. Bitte das Objekt dort umbenennen oder "
                       "entfernen, sonst kann kein neuer Verlauf gespeichert werden.")
            .arg(path);
    }
    return QString("Der Verlauf in %1 ist beschädigt (unlesbar, keine gültige Liste oder größer "
                   "als %2 MB) und kann nicht angezeigt werden. Die Datei bleibt unverändert; "
                   "die nächste Konvertierung legt sie unter einem Namen mit \"unlesbar\" "
                   "beiseite und beginnt einen neuen Verlauf.")
        .arg(path)
        .arg(json_file::MAX_FILE_SIZE / (1024 * 1024));
}

// Does not fail on odd fields: `dateien` counts as 0 unless it is an array, and negative counts
// are raised to 0. The elements of the array are counted without looking at them.
HistoryRecord history_record(const Json& entry) {
    const auto files = entry.find("dateien");
    // Entries of older versions have no counts of files not converted: they read as none.
    return {json_text(entry, "datum", QString()),
            json_text(entry, "ordner", QString()),
            files != entry.end() && files->is_array() ? qsizetype(files->size()) : 0,
            {.failed = std::max(0, json_int(entry, "fehlgeschlagen", 0)),
             .cancelled = std::max(0, json_int(entry, "abgebrochen", 0)),
             .skipped = std::max(0, json_int(entry, "übersprungen", 0))}};
}

} // namespace

History read_history(std::stop_token stop) {
    json_file::ReadResult stored = json_file::read(HISTORY_FILE(), std::move(stop));
    // No history yet is the normal state before the first run, so it gives an empty list without a
    // problem text.
    if (stored.found == json_file::Found::Absent) {
        return {};
    }
    if (stored.found != json_file::Found::Document || !stored.document.is_array()) {
        return {{}, damaged_history_text(stored.found)};
    }
    History history;
    history.records.reserve(qsizetype(stored.document.size()));
    qsizetype left_out = 0;
    for (const Json& entry : stored.document) {
        if (entry.is_object()) {
            history.records.append(history_record(entry));
        } else {
            // A damaged entry is counted rather than ending the read, so the remaining entries are
            // still shown. Singular and plural need separate sentences in German.
            ++left_out;
        }
    }
    if (left_out > 0) {
        history.problem =
            left_out == 1
                ? QString("1 Eintrag des Verlaufs ist beschädigt und wird nicht angezeigt. Die "
                          "Datei bleibt unverändert.")
                : QString("%1 Einträge des Verlaufs sind beschädigt und werden nicht angezeigt. "
                          "Die Datei bleibt unverändert.")
                      .arg(left_out);
    }
    return history;
}

// 6 gives 6, while -2 or "many" gives the default 0. There is no upper limit here.
int threads_setting(const Json& settings) {
    const int automatic = DEFAULT_SETTINGS().at("threads").get<int>();
    const int threads = json_int(settings, "threads", automatic);
    return threads >= 0 ? threads : automatic;
}

const Json& default_audio_settings() {
    static const Json defaults = [] {
        // Taken from a freshly built record, so the initial values are kept in one place only. The
        // keys must match those read_audio_settings() looks up.
        const converter::AudioSettings audio;
        return Json{
            {"output_format", to_utf8(audio.output_format)},
            {"bitrate", to_utf8(audio.bitrate)},
            {"encoding_mode", to_utf8(audio.encoding_mode)},
            {"vbr_quality", to_utf8(audio.vbr_quality)},
            {"sample_rate", to_utf8(audio.sample_rate)},
            {"channels", to_utf8(audio.channels)},
            {"loudness_target", to_utf8(audio.loudness_target)},
            {"true_peak", to_utf8(audio.true_peak)},
            {"overwrite_existing", audio.overwrite_existing},
        };
    }();
    return defaults;
}

// Checks types, not values: a text that is none of the options offered passes through as it is.
// `channel_choices` is not part of this block and keeps its initial value; read_channel_choices()
// supplies it. C++ requires the initialisers in the order the record declares its members.
converter::AudioSettings read_audio_settings(const Json& audio) {
    const converter::AudioSettings defaults;
    return {
        .output_format = json_text(audio, "output_format", defaults.output_format),
        .encoding_mode = json_text(audio, "encoding_mode", defaults.encoding_mode),
        .bitrate = json_text(audio, "bitrate", defaults.bitrate),
        .vbr_quality = json_text(audio, "vbr_quality", defaults.vbr_quality),
        .sample_rate = json_text(audio, "sample_rate", defaults.sample_rate),
        .channels = json_text(audio, "channels", defaults.channels),
        .loudness_target = json_text(audio, "loudness_target", defaults.loudness_target),
        .true_peak = json_text(audio, "true_peak", defaults.true_peak),
        .overwrite_existing = json_bool(audio, "overwrite_existing", defaults.overwrite_existing),
    };
}

QMap<int, QString> read_channel_choices(const Json& settings) {
    QMap<int, QString> choices;
    const auto stored = settings.find("channel_choices");
    if (stored == settings.end() || !stored->is_object()) {
        return choices;
    }
    for (const auto& [count, choice] : stored->items()) {
        bool whole = false;
        // JSON keys are text, so the count is parsed: from {"16": "1+2", "abc": "1", "0": "1",
        // "8": 3} only 16 with "1+2" remains. Should two keys give the same number, the one read
        // later wins.
        const int channels = QString::fromStdString(count).toInt(&whole);
        if (whole && channels > 0 && choice.is_string()) {
            choices.insert(channels, QString::fromStdString(choice.get<std::string>()));
        }
    }
    return choices;
}

// Holds just the one count, and save_settings() merges inside objects, so choices remembered for
// other counts stay. Forgetting is stored as an empty text, because a merge cannot delete the key.
Json channel_choice_change(int channel_count, const QString& choice) {
    return Json{{"channel_choices", {{std::to_string(channel_count), to_utf8(choice.trimmed())}}}};
}

namespace {

// Read on the UI thread only, like every widget that shows it.
const Palette* palette_in_force = &DARK_PALETTE;

} // namespace

// The reference names one palette, not whichever is in force: one kept across use_palette() goes
// on showing the old colours.
const Palette& T() {
    return *palette_in_force;
}

// Keeps the address, not a copy, so the palette must live as long as it is in force, as the two
// constants in the header do. Nothing is redrawn from here.
void use_palette(const Palette& palette) {
    palette_in_force = &palette;
}

} // namespace wavrel::config
