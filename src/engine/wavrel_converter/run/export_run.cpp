/*
 * Proposes a run's metadata, works out and creates its export folder, builds the settings changes
 * that remember it, and words its outcome in German. The type picks a base folder from the
 * settings, and date part and event name the folder below it; planning touches no disk, resolving
 * creates what was planned. After the run, the list of files not converted, split by outcome,
 * feeds both the history entry and the summary texts. What one run stores as last artist and
 * cover, a later proposal reads back.
 */
#include "wavrel_converter/run/export_run.h"

#include "wavrel_converter/conversion/wav_header.h"

#include "wavrel_converter/common/error.h"
#include "wavrel_converter/common/file_name.h"
#include "wavrel_converter/common/folder.h"
#include "wavrel_converter/platform/program_paths.h"
#include "wavrel_converter/storage/config.h"
#include "wavrel_converter/tags/date_part.h"
#include "wavrel_converter/tags/metadata.h"

#include <QDateTime>
#include <QDir>

namespace wavrel::export_run {

namespace {

bool forbidden_in_folder_name(QChar c) {
    // The path separators are among these, so a typed "/" cannot open a further folder level.
    static const QString forbidden = R"(<>:"/\|?*)";
    return forbidden.contains(c) || c.category() == QChar::Other_Control;
}

// The folder name of date part and event (both trimmed) made usable as one folder on every
// system: each character that a folder name on Windows, on a network share or (for the path
// separators) anywhere cannot hold replaced by the substitute, trailing dots and blanks dropped
// (Windows drops them itself, so "Fest." and "Fest" would be one folder there). Empty only when
// both parts are. Throws wavrel::Error when nothing usable is left, such as for "..".
QString export_folder_name(const QString& date_part, const QString& event) {
    const QString typed = metadata::generate_folder_name(date_part.trimmed(), event.trimmed());
    QString name = typed;
    for (QChar& c : name) {
        if (forbidden_in_folder_name(c)) {
            c = NAME_SUBSTITUTE;
        }
    }
    // Dots and blanks may alternate at the end, so both are tested each time: "Fest. ." shrinks to
    // "Fest".
    while (name.endsWith('.') || name.endsWith(' ')) {
        name.chop(1);
    }
    // An empty name would make planned_export_folder() choose the base folder itself, so typed
    // text that shrinks to nothing is refused instead.
    if (name.isEmpty() && !typed.isEmpty()) {
        throw Error(QString("\"%1\" ist als Name des Export-Ordners nicht möglich. Bitte Datum "
                            "und Veranstaltung so wählen, dass der Name nicht nur aus Punkten und "
                            "Leerzeichen besteht.")
                        .arg(typed));
    }
    return name;
}

// "1 Datei", "2 Dateien", "0 Dateien".
QString files_count(qsizetype count) {
    return count == 1 ? QString("1 Datei") : QString("%1 Dateien").arg(count);
}

// The settings keys of the artist and cover of the last run, proposed when the settings'
// `metadata` block names none.
constexpr const char* LAST_ARTIST = "last_artist";
// Both keys lie at the top level of the settings, not in the metadata block; remembered_input()
// writes them.
constexpr const char* LAST_COVER = "last_cover";

// An empty text in the metadata block counts as not set and falls back to the last run's value.
QString setting_or_last(const Json& settings, const char* key, const char* last_key) {
    const QString set = json_text(json_object(settings, "metadata"), key, QString());
    return set.isEmpty() ? json_text(settings, last_key, QString()) : set;
}

} // namespace

void create_export_folder(const QString& folder) {
    make_folder(folder, "Der Export-Ordner");
}

namespace {

// The day the first recording was made, as a broadcast WAV's origination date tells it.
std::optional<QDate> recording_day(const QList<converter::FileEntry>& entries) {
    // The first entry speaks for the whole list. An unreadable header and an origination date that
    // is no real day, such as 2024-02-30, both give no day.
    if (entries.isEmpty()) {
        return std::nullopt;
    }
    const std::optional<converter::WavLength> header =
        converter::wav_header_length(entries.first().full_path);
    const QDate day = header ? QDate::fromString(header->origination_date, Qt::ISODate) : QDate();
    return day.isValid() ? std::optional(day) : std::nullopt;
}

} // namespace

// The date part comes from the first file's folder, else from its recording day, else from today.
// Album and year are then both derived from that one date part, so the proposed fields agree with
// each other.
converter::ExportMetadata propose_metadata(const Json& settings,
                                           const QList<converter::FileEntry>& entries,
                                           const QDate& today) {
    const Json& defaults = json_object(settings, "metadata");
    metadata::DatedEvent dated;
    if (!entries.isEmpty()) {
        dated = metadata::extract_event_from_folder(entries.first().full_path);
    }
    // Without a date in the folder name the whole result is replaced, so an event found without a
    // date is dropped too.
    if (dated.date_part.isEmpty()) {
        dated = {metadata::generate_date_part(recording_day(entries).value_or(today)), QString()};
    }
    const QDate day = metadata::proposal_date(dated.date_part, today);
    return {
        .artist = setting_or_last(settings, "artist", LAST_ARTIST),
        .album = metadata::generate_album_name(day, dated.event),
        .year = QString::number(day.year()),
        .cover = setting_or_last(settings, "cover", LAST_COVER),
        .type = "Gottesdienst",
        .event = dated.event,
        .date_part = dated.date_part,
        .auto_track_number = json_bool(defaults, "auto_track_number", true),
    };
}

// Gives no base for "Sonstiges", even when the settings hold a path for it, nor for a type whose
// entry is missing or not a text. The caller then has to get a folder some other way.
std::optional<QString> export_base(const Json& settings, const QString& type) {
    const Json& paths = json_object(settings, "export_paths");
    if (type == "Sonstiges" || !paths.contains(to_utf8(type)) ||
        !paths.at(to_utf8(type)).is_string()) {
        return std::nullopt;
    }
    // The home folder rather than the working folder, which is wherever the program happened
    // to be started from: a menu, a double-click in the program's folder, any terminal.
    const QString base = json_text(paths, to_utf8(type), QString());
    // An absolute base stays as it is, while a relative one is placed below the home folder:
    // "Musik/../Export" becomes "Export" there.
    return QDir::cleanPath(
        QDir(platform::home_path()).absoluteFilePath(QDir::fromNativeSeparators(base)));
}

// Computes the path without creating it, but can still throw for an unusable name. With date part
// and event both empty, the base folder itself is the result.
std::optional<QString> planned_export_folder(const Json& settings,
                                             const converter::ExportMetadata& meta) {
    const std::optional<QString> base = export_base(settings, meta.type);
    if (!base) {
        return std::nullopt;
    }
    const QString name = export_folder_name(meta.date_part, meta.event);
    return name.isEmpty() ? *base : QDir(*base).filePath(name);
}

std::optional<QString> resolve_export_folder(const Json& settings,
                                             const converter::ExportMetadata& meta) {
    // Planned before anything is created, so a refused name leaves no empty base folder behind.
    const std::optional<QString> folder = planned_export_folder(settings, meta);
    if (folder) {
        // The base gets a call of its own so that, when it cannot be created, the message names
        // the base and not the folder below it.
        create_export_folder(*export_base(settings, meta.type));
        create_export_folder(*folder);
    }
    return folder;
}

Json export_base_change(const QString& type, const QString& folder) {
    return {{"export_paths", {{to_utf8(type), to_utf8(config::stored_folder(folder))}}}};
}

Json remembered_input(const converter::ExportMetadata& meta) {
    return {{LAST_ARTIST, to_utf8(meta.artist)}, {LAST_COVER, to_utf8(meta.cover)}};
}

Json record_export_folder(const QString& export_folder, QString* notice, const Json& also) {
    // Starting from the caller's changes puts everything into a single save; a "last_export_dir"
    // among them is overwritten by this run's folder.
    Json changes = also;
    changes["last_export_dir"] = to_utf8(config::stored_folder(export_folder));
    return config::save_settings(changes, notice);
}

// Keeps the order of the input, so lines built from the result follow the order of the run's list.
QList<converter::FailedFile> with_outcome(const QList<converter::FailedFile>& files,
                                          converter::Outcome outcome) {
    QList<converter::FailedFile> matching;
    for (const converter::FailedFile& file : files) {
        if (file.outcome == outcome) {
            matching.append(file);
        }
    }
    return matching;
}

// Leaves out a run that was cancelled before it produced anything. Three failures and no success
// are recorded; the same with one cancelled file are not.
bool belongs_in_history(const QStringList& succeeded,
                        const QList<converter::FailedFile>& not_converted) {
    return !succeeded.isEmpty() ||
           with_outcome(not_converted, converter::Outcome::cancelled).isEmpty();
}

QStringList record_run(const QString& export_folder, const QStringList& succeeded,
                       const QList<converter::FailedFile>& not_converted) {
    // An unrecorded run returns the same empty list as one that had nothing to report.
    if (!belongs_in_history(succeeded, not_converted)) {
        return {};
    }
    return config::save_export_history(config::history_entry(
        QDateTime::currentDateTime(), export_folder, succeeded,
        {.failed = with_outcome(not_converted, converter::Outcome::failed).size(),
         .cancelled = with_outcome(not_converted, converter::Outcome::cancelled).size(),
         .skipped = with_outcome(not_converted, converter::Outcome::skipped).size()}));
}

QString failed_files_text(qsizetype failures) {
    return failures == 1 ? QString("1 Datei fehlgeschlagen")
                         : QString("%1 Dateien fehlgeschlagen").arg(failures);
}

// A cancelled file marks the run as cut short even when the stopped flag is not set. Failures take
// precedence over skipped files: one failed and two skipped give "Fertig – 1 Datei
// fehlgeschlagen".
QString summary_title(const QList<converter::FailedFile>& not_converted, bool stopped) {
    const qsizetype failures = with_outcome(not_converted, converter::Outcome::failed).size();
    const qsizetype skipped = with_outcome(not_converted, converter::Outcome::skipped).size();
    const bool cut_short =
        stopped || !with_outcome(not_converted, converter::Outcome::cancelled).isEmpty();
    const QString title = cut_short ? "Abgebrochen" : "Fertig";
    if (failures > 0) {
        return QString("%1 – %2").arg(title, failed_files_text(failures));
    }
    return skipped > 0 ? QString("%1 – %2 übersprungen").arg(title, files_count(skipped)) : title;
}

QString summary_title(const QStringList& succeeded,
                      const QList<converter::FailedFile>& not_converted, bool stopped) {
    // A stopped run is excluded, because its title has to say "Abgebrochen" even if the files it
    // reached were skipped.
    const bool all_skipped =
        succeeded.isEmpty() && !not_converted.isEmpty() && !stopped &&
        with_outcome(not_converted, converter::Outcome::skipped).size() == not_converted.size();
    // Kept outputs read as a finished run otherwise; the volunteer must see that nothing new
    // was made.
    return all_skipped ? QString("Nichts konvertiert – %1 übersprungen")
                             .arg(files_count(not_converted.size()))
                       : summary_title(not_converted, stopped);
}

QString summary_head(const QStringList& succeeded,
                     const QList<converter::FailedFile>& not_converted, bool stopped) {
    const qsizetype cancelled = with_outcome(not_converted, converter::Outcome::cancelled).size();
    const qsizetype skipped = with_outcome(not_converted, converter::Outcome::skipped).size();
    // Counted as the remainder, so the three groups add up to the whole list of files not
    // converted.
    const qsizetype failures = not_converted.size() - cancelled - skipped;
    // A run cut short gets one line per group instead of a single sentence, and its count of files
    // not converted covers the cancelled ones alone.
    if (stopped || cancelled > 0) {
        QStringList lines{QString("Abgebrochen: %1 vor dem Abbruch konvertiert, %2 nicht.")
                              .arg(files_count(succeeded.size()))
                              .arg(cancelled)};
        if (skipped > 0) {
            lines << QString("%1 übersprungen: schon vorhanden.").arg(files_count(skipped));
        }
        if (failures > 0) {
            lines << QString("%1 Fehler:").arg(failures);
        }
        return lines.join('\n');
    }
    // No file is cancelled from here on, so this is every file of the run. With 5 converted, 1
    // failed and 2 skipped, the text reads "5 von 8 Dateien konvertiert, 2 übersprungen (schon
    // vorhanden), 1 Datei fehlgeschlagen:", where the closing colon leads into the failure lines
    // of summary_text().
    const QString total = files_count(succeeded.size() + failures + skipped);
    if (failures > 0 && skipped > 0) {
        return QString("%1 von %2 konvertiert, %3 übersprungen (schon vorhanden), %4:")
            .arg(succeeded.size())
            .arg(total)
            .arg(skipped)
            .arg(failed_files_text(failures));
    }
    if (failures > 0) {
        return QString("%1 von %2 konvertiert, %3:")
            .arg(succeeded.size())
            .arg(total, failed_files_text(failures));
    }
    if (skipped > 0) {
        return QString("%1 von %2 konvertiert, %3 übersprungen: schon vorhanden.")
            .arg(succeeded.size())
            .arg(total)
            .arg(skipped);
    }
    return QString("%1 konvertiert.").arg(files_count(succeeded.size()));
}

// Cancelled files count in the total without being named.
QString outcome_line(const QStringList& succeeded,
                     const QList<converter::FailedFile>& not_converted) {
    const qsizetype failures = with_outcome(not_converted, converter::Outcome::failed).size();
    const qsizetype skipped = with_outcome(not_converted, converter::Outcome::skipped).size();
    QString line = QString("%1 von %2 konvertiert")
                       .arg(succeeded.size())
                       .arg(succeeded.size() + not_converted.size());
    // The error count is dropped only when it is zero and skipped files explain the gap: 5 of 5
    // gives ", 0 Fehler", while 5 converted and 2 skipped give "5 von 7 konvertiert, 2
    // übersprungen".
    if (failures > 0 || skipped == 0) {
        line += QString(", %1 Fehler").arg(failures);
    }
    if (skipped > 0) {
        line += QString(", %1 übersprungen").arg(skipped);
    }
    return line;
}

// Takes the file's name out of the message, for places that need the reason alone. The name has to
// appear in the message exactly as in the failure; otherwise the text stays whole.
QString failure_reason(const converter::FailedFile& failure) {
    QString reason = failure.error;
    reason.replace(" bei: " + failure.name, QString());
    reason.replace(" von " + failure.name + " ", " der Datei ");
    if (reason.endsWith(": " + failure.name)) {
        // The 2 covers the colon and the blank: for "a.wav", 7 characters go.
        reason.chop(failure.name.size() + 2);
    }
    return reason;
}

// Skipped and cancelled files get no line of their own; the summary's head gives their numbers.
QStringList failure_lines(const QList<converter::FailedFile>& not_converted) {
    QStringList lines;
    for (const converter::FailedFile& failure :
         with_outcome(not_converted, converter::Outcome::failed)) {
        lines << QString("%1: %2").arg(failure.name, failure.error);
    }
    return lines;
}

QStringList note_lines(const QList<converter::FileNote>& notes) {
    QStringList lines;
    for (const converter::FileNote& file : notes) {
        lines << QString("%1: %2").arg(file.name, file.note);
    }
    return lines;
}

// Failures come before notes, each indented by two blanks below the head. With neither, the head
// stands alone.
QString summary_text(const QStringList& succeeded,
                     const QList<converter::FailedFile>& not_converted,
                     const QList<converter::FileNote>& notes, bool stopped) {
    QStringList lines{summary_head(succeeded, not_converted, stopped)};
    for (const QString& line : failure_lines(not_converted) + note_lines(notes)) {
        lines << "  " + line;
    }
    return lines.join('\n');
}

} // namespace wavrel::export_run
