#pragma once

#include "wavrel_converter/common/json.h"
#include "wavrel_converter/common/records.h"

#include <QDateTime>
#include <QLatin1StringView>
#include <QStringList>

namespace wavrel::config {

// Start-up. Every value below that depends on the machine is fixed the first time it is
// asked for, and never changes afterwards. initialize() asks for all of them in the order
// the program starts up in: the identity (with config.json), then the configuration
// folder, created, with its two file paths. Call it from main right after the
// QApplication exists and before anything else runs, so that a configuration folder that
// cannot be created stops the start instead of a later save. Throws wavrel::Error then.
void initialize();

// Program modes. The CMake option WAVREL_STANDALONE chooses the mode at build time:
// standalone mode ships one self-contained executable, directory mode (the default) a
// folder with the executable, its libraries and icon.ico.
bool is_standalone();

// The folder that holds the running executable, in both modes; config.json is looked for
// there. Needs the QCoreApplication to exist (throws std::logic_error before that).
QString program_directory();

// The application identity: app_name, app_version, repo_owner, repo_name and
// gitea_api_base, in that order, with config.json from the program directory applied.
// Fixed at its first use, which needs the QCoreApplication. The five fields are always
// text: config.json cannot give them a value of another type.
const Json& APP_INFO();

// The per-user configuration folder "wavrel-Converter" and its two files. The folder is
// found from the home folder at the first use (tests point HOME elsewhere before that) and
// created then.
const QString& CONFIG_DIR();
const QString& SETTINGS_FILE();
const QString& HISTORY_FILE();

// Export type to export base folder, for the types that have a default folder.
const Json& DEFAULT_EXPORT_PATHS();
// The settings document's defaults; its `audio` block is default_audio_settings().
const Json& DEFAULT_SETTINGS();

// The settings document: the defaults with settings.json merged over them. An absent
// file, or a folder, pipe or device in its place, counts as absent and is left alone. A
// file that cannot be read or holds no JSON object (not UTF-8, not JSON, too deep, too
// large) is moved aside under a dated name ("settings.json.unlesbar-2026-12-17-101500", as
// the history is), never written over; `notice`, when given, then receives the German text
// that tells the user where it went and that the defaults are used, and is emptied
// otherwise. Never fails: a file that cannot even be moved aside is told in `notice` too.
Json load_settings(QString* notice = nullptr);
// Sets the keys of `changes` (inside objects key by key) in settings.json as it is at that
// moment, under a lock file beside it, and answers the whole settings document the way
// load_settings() would now. Keys that `changes` does not hold keep what the file holds, so
// that a change saved meanwhile by another window or by wavrel-cli survives. An unusable
// file is moved aside first, as load_settings() does, and `notice` says so. The old file
// stays intact unless the new one is complete. Throws wavrel::Error naming the file and
// the system's reason.
Json save_settings(const Json& changes, QString* notice = nullptr);
// What a save of the settings `edited` must set after a dialog showed `shown`: the keys of
// `edited` whose value differs from the shown one, objects compared key by key. Keys the
// user left as shown are not among them, so another program's change to them survives.
Json settings_changes(const Json& shown, const Json& edited);

// A folder as the settings and the history store it: absolute, in the platform's notation.
// A relative folder is taken from the working folder, where it was created.
QString stored_folder(const QString& folder);

// The files of a run that were not converted: failed, cut short by a stop, or skipped
// because their outputs were there already.
struct NotConvertedCounts {
    qsizetype failed = 0;
    qsizetype cancelled = 0;
    qsizetype skipped = 0;
};

// One history entry: the end of the run as "dd.MM.yyyy HH:mm", the export folder as
// stored_folder() gives it, the names of the files converted without error, and how many
// failed ("fehlgeschlagen"), were cut short by a stop ("abgebrochen") and were skipped, their
// outputs kept ("übersprungen").
Json history_entry(const QDateTime& finished_at, const QString& export_folder,
                   const QStringList& file_names, const NotConvertedCounts& not_converted = {});
// Appends the entry to history.json (history_file::append), under a lock file beside it, so
// that programs ending their runs at the same time keep every entry. Answers the German
// lines for the run's summary when the history had to be moved aside because it could not
// be read, or its oldest entries archived to keep it within the size limit; none otherwise.
// A folder, pipe or device at the path is left alone and the entry refused. Throws
// wavrel::Error like save_settings.
QStringList save_export_history(const Json& entry);

// One run as the history view shows it.
struct HistoryRecord {
    QString date;   // "datum" as stored
    QString folder; // "ordner" as stored
    qsizetype file_count = 0;
    // None for an entry of an older version, which did not record them.
    NotConvertedCounts not_converted{};
};

struct History {
    QList<HistoryRecord> records; // oldest first, as stored
    // Why the file, or part of it, cannot be shown, in German; empty when all of it can.
    QString problem;
};

// Reads history.json for looking at it: never moves, locks or changes the file (only the
// next append sets a damaged one aside). A key of an entry that is missing or of another
// type reads as empty (a count as 0); an entry that is no object is left out and counted in the
// problem. A history near the size limit takes seconds to parse: `stop` ends that early, with an
// unusable answer, for a reader that is no longer wanted.
History read_history(std::stop_token stop = {});

// The number of parallel conversions a settings document asks for; 0 (automatic) when
// `threads` is missing, not a whole number or negative, as a hand-edited file may have it.
int threads_setting(const Json& settings);

// Values the settings dialog offers for the audio settings, in the order shown.
inline const QStringList OUTPUT_FORMAT_OPTIONS{"mp3", "flac", "ogg", "wav"};
inline const QStringList ENCODING_MODE_OPTIONS{"CBR", "VBR"};
inline const QStringList BITRATE_OPTIONS{"64", "96", "128", "160", "192", "224", "256", "320"};
inline const QStringList VBR_QUALITY_OPTIONS{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
inline const QStringList SAMPLERATE_OPTIONS{"Original", "22050", "44100", "48000"};
inline const QStringList CHANNEL_OPTIONS{"Original", "Mono", "Stereo"};
// "aus" or the integrated loudness in LUFS that results are brought to.
inline const QStringList LOUDNESS_TARGET_OPTIONS{"aus", "-16", "-19", "-23"};

// German weekday abbreviations of the date part, Monday first (QDate::dayOfWeek() - 1).
inline const QStringList WEEKDAY_SHORT_DE{"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};

// The `audio` block of the default settings: the initial values of AudioSettings.
const Json& default_audio_settings();

// The record of an `audio` block: each key that is missing or of another type (a
// hand-edited file) takes its default.
converter::AudioSettings read_audio_settings(const Json& audio);

// The channel choices the settings remember (`channel_choices`: channel count to choice, such
// as {"16": "1+2"}), for AudioSettings::channel_choices; entries of another form are left out.
QMap<int, QString> read_channel_choices(const Json& settings);

// The change for save_settings() that remembers a choice for recordings of that many channels;
// an empty choice forgets it (every channel mixed).
Json channel_choice_change(int channel_count, const QString& choice);

// The window's colours as "#rrggbb", one palette per appearance; they convert to QColor
// and into style sheet text alike.
struct Palette {
    QLatin1StringView bg;        // main window and dialogs; the main action's caption
    QLatin1StringView surface;   // header, file list box, footer, settings tab view
    QLatin1StringView elevated;  // scroll-bar handles, progress tracks, tab bar
    QLatin1StringView card;      // unused by any widget
    QLatin1StringView input;     // entries and option menus of the dialogs
    QLatin1StringView accent;    // progress fill, running percentage, focus ring, main action
    QLatin1StringView accent_h;  // the main action under the pointer
    QLatin1StringView success;   // "Bereit", "Fertig"
    QLatin1StringView success_h; // unused by any widget
    QLatin1StringView warn;      // status while a run or an update is under way
    QLatin1StringView error;     // error texts, "Fehler"
    QLatin1StringView text;      // primary text
    QLatin1StringView text2;     // secondary text: field labels, quiet captions
    QLatin1StringView muted;     // hints, counters, footer, default status, disabled text
    QLatin1StringView border;    // borders, scroll-bar handle, progress track outline, separator,
                                 // selected tab
    QLatin1StringView btn2;      // button faces, option menu buttons, marked check boxes
    QLatin1StringView btn2_h;    // the same under the pointer
};

// One colour of the palette, named by its role, so that whoever shows it can look it up
// again in the palette in force after the appearance changes.
using ColourRole = QLatin1StringView Palette::*;

// The dark appearance, the program's default.
inline constexpr Palette DARK_PALETTE{
    .bg = QLatin1StringView("#000000"),
    .surface = QLatin1StringView("#111111"),
    .elevated = QLatin1StringView("#1a1a1a"),
    .card = QLatin1StringView("#222222"),
    .input = QLatin1StringView("#000000"),
    .accent = QLatin1StringView("#ffffff"),
    .accent_h = QLatin1StringView("#e6e6e6"),
    .success = QLatin1StringView("#ffffff"),
    .success_h = QLatin1StringView("#e6e6e6"),
    .warn = QLatin1StringView("#ffffff"),
    // Red like the icon set's cross: a failure must not read like the white "Fertig".
    .error = QLatin1StringView("#f87171"),
    .text = QLatin1StringView("#ffffff"),
    .text2 = QLatin1StringView("#b3b3b3"),
    // Hints stay readable (4.5:1) on the darkest grey they appear on, #1a1a1a.
    .muted = QLatin1StringView("#8a8a8a"),
    // Borders of entries, boxes and buttons, and the focusable parts, stand 3:1 apart from
    // every ground they sit on, so a field is found without hovering it.
    .border = QLatin1StringView("#6e6e6e"),
    .btn2 = QLatin1StringView("#1a1a1a"),
    .btn2_h = QLatin1StringView("#333333"),
};

// The light appearance. Every text colour keeps at least 4.5:1 against each background it
// is shown on (bg, surface, input, btn2, elevated) and the progress fill 3:1 against its
// track, as WCAG 2.1 AA asks; the status colours keep their meaning in colour as well.
inline constexpr Palette LIGHT_PALETTE{
    .bg = QLatin1StringView("#f4f4f5"),
    .surface = QLatin1StringView("#ffffff"),
    .elevated = QLatin1StringView("#e4e4e7"),
    .card = QLatin1StringView("#ececef"),
    .input = QLatin1StringView("#ffffff"),
    .accent = QLatin1StringView("#1d4ed8"),
    .accent_h = QLatin1StringView("#1e40af"),
    .success = QLatin1StringView("#166534"),
    .success_h = QLatin1StringView("#14532d"),
    .warn = QLatin1StringView("#92400e"),
    .error = QLatin1StringView("#b91c1c"),
    .text = QLatin1StringView("#18181b"),
    .text2 = QLatin1StringView("#3f3f46"),
    .muted = QLatin1StringView("#5a5a63"),
    .border = QLatin1StringView("#8a8a93"),
    .btn2 = QLatin1StringView("#e4e4e7"),
    .btn2_h = QLatin1StringView("#d4d4d8"),
};

// The palette of the appearance in force: DARK_PALETTE until use_palette chooses another.
// Read it where a colour is drawn, not once, so that a switch reaches every window.
const Palette& T();
// Makes `palette` the one in force. Only the window's appearance switch calls it.
void use_palette(const Palette& palette);

} // namespace wavrel::config
