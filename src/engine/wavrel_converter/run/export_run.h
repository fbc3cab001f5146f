#pragma once

#include "wavrel_converter/common/json.h"
#include "wavrel_converter/common/records.h"

#include <QDate>
#include <QList>
#include <QString>
#include <optional>

// The steps around a batch that every front end takes the same way: what the metadata
// proposes, where the results go, and how the end of a run is summed up.
namespace wavrel::export_run {

// The export types in the order they are offered; the last one has no export path.
inline const QStringList EXPORT_TYPES{"Gottesdienst", "Hochzeit", "Weissagung", "Jugend",
                                      "Sonstiges"};

// The export metadata proposed for a run over `entries`: artist and cover from the
// settings, or those of the last run when the settings name none; date part and event from
// the first entry's folder name (when it holds none, the day a broadcast WAV's origination
// date names, else today's date part, and no event); the
// album from the date part's day and the event, the year of that day (today's while the
// date part is not valid); the type "Gottesdienst"; and whether the settings ask for track
// numbers.
converter::ExportMetadata propose_metadata(const Json& settings,
                                           const QList<converter::FileEntry>& entries,
                                           const QDate& today = QDate::currentDate());

// The export type's base folder from the settings, absolute: a relative one is taken from
// the home folder, an empty one is the home folder. Nothing when the type is "Sonstiges"
// or has no export path.
std::optional<QString> export_base(const Json& settings, const QString& type);

// The export folder a run would write, created by nothing: the export base joined with the
// folder name from date part and event. Nothing and throws as resolve_export_folder.
std::optional<QString> planned_export_folder(const Json& settings,
                                             const converter::ExportMetadata& meta);

// The export folder of a run: the export type's base folder (export_base) joined with the
// folder name from date part and event, both created. The name stays one folder below the base on
// every system: path separators and the characters Windows forbids (< > : " / \ | ? * and control
// characters) become "-", trailing dots and blanks are dropped. Nothing when the type is
// "Sonstiges" or has no export path: the user names the folder then. Throws wavrel::Error, with
// nothing created, when the name is nothing but dots and blanks (".", ".."), and naming the folder
// and the reason when it cannot be created.
std::optional<QString> resolve_export_folder(const Json& settings,
                                             const converter::ExportMetadata& meta);

// The settings change that makes `folder` (stored absolute) the export base of `type`.
Json export_base_change(const QString& type, const QString& folder);

// The settings change that keeps a run's artist and cover, proposed by the next run when
// the settings' `metadata` block names none.
Json remembered_input(const converter::ExportMetadata& meta);

// Creates the folder with its parents; an existing folder is fine. Throws wavrel::Error
// naming the folder and the reason when it cannot be created.
void create_export_folder(const QString& folder);

// Records the folder as `last_export_dir` (config::stored_folder) in settings.json, with the
// keys of `also`, leaving every other key as the file holds it, and answers the settings document
// as saved; what `notice` receives is config::save_settings's. Throws wavrel::Error when
// settings.json cannot be written.
Json record_export_folder(const QString& export_folder, QString* notice = nullptr,
                          const Json& also = Json::object());

// The entries of `files` that ended with `outcome`, in their order.
QList<converter::FailedFile> with_outcome(const QList<converter::FailedFile>& files,
                                          converter::Outcome outcome);

// Whether a run goes into the history: every run that reached its end, also one in which
// every file failed, but not one that a stop cut short before it converted a single file.
bool belongs_in_history(const QStringList& succeeded,
                        const QList<converter::FailedFile>& not_converted);

// Appends the run's history entry, ended now, with the counts of failed and cancelled files,
// when it belongs in the history; answers what
// the summary adds (a history set aside, its oldest entries archived). Throws wavrel::Error
// when history.json cannot be written.
QStringList record_run(const QString& export_folder, const QStringList& succeeded,
                       const QList<converter::FailedFile>& not_converted);

// "1 Datei fehlgeschlagen", "{n} Dateien fehlgeschlagen".
QString failed_files_text(qsizetype failures);

// The summary's title: "Fertig" or, for a run a stop cut short, "Abgebrochen"; with failures
// followed by " – " and failed_files_text ("Fertig – 1 Datei fehlgeschlagen"), else with
// skipped files by how many ("Fertig – 2 Dateien übersprungen").
QString summary_title(const QList<converter::FailedFile>& not_converted, bool stopped = false);

// The same, and for a run that skipped every file and converted none "Nichts konvertiert – 4
// Dateien übersprungen".
QString summary_title(const QStringList& succeeded,
                      const QList<converter::FailedFile>& not_converted, bool stopped = false);

// The counts of a run: "{n} Dateien konvertiert." ("1 Datei" for one), with failures "{n} von
// {total} Dateien konvertiert, {failed_files_text}:", or, when a stop cut the run short, "{n}
// Dateien vor dem Abbruch konvertiert." and how many were not, with failures then "{n} Fehler:".
// Skipped entries are told apart: "0 von 4 Dateien konvertiert, 4 übersprungen: schon
// vorhanden." `not_converted` holds failures, cancelled and skipped entries alike. A run counts
// as stopped when it has
// cancelled entries or `stopped` says so (a stop that came while the last files were finishing).
QString summary_head(const QStringList& succeeded,
                     const QList<converter::FailedFile>& not_converted, bool stopped = false);

// What stays in the window after a run: "{n} von {total} konvertiert, {failures} Fehler", with
// skipped files ", {k} übersprungen" (the failures then only when there are any).
QString outcome_line(const QStringList& succeeded,
                     const QList<converter::FailedFile>& not_converted);

// The failure's reason for showing beside its name: the reasons the conversion gives name
// the file themselves ("… bei: Predigt.wav", "…: Predigt.wav"), which is left out.
QString failure_reason(const converter::FailedFile& failure);

// "{name}: {reason}" for every failure (cancelled entries are not failures), none left out.
QStringList failure_lines(const QList<converter::FailedFile>& not_converted);

// "{name}: {note}" for every file converted with a note, none left out.
QStringList note_lines(const QList<converter::FileNote>& notes);

// The head, below it every failure line and then every note line, each indented by two
// blanks.
QString summary_text(const QStringList& succeeded,
                     const QList<converter::FailedFile>& not_converted,
                     const QList<converter::FileNote>& notes = {}, bool stopped = false);

} // namespace wavrel::export_run
