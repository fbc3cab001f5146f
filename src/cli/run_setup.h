#pragma once

#include "options.h"
#include "wavrel_converter/common/json.h"
#include "wavrel_converter/common/records.h"
#include "wavrel_converter/run/file_scan.h"

#include <QDate>
#include <QList>
#include <QString>

// What one run takes at its start, made from the command line and the settings the way a
// window run makes it from the file list, the metadata dialog and the settings.
namespace wavrel::cli {

// The entries of all paths, sorted as the window sorts its list: a folder is walked like
// the window's folder pick (its sub-folders mirrored), a file is taken as picked one by one.
// A file reached twice (given twice, by another path to its folder, or inside a folder
// that is given too) is taken once, as it was first reached. The parts of a recording are
// joined into one entry as in the window's list, unless `keep_parts_apart`. Also what the
// folder walks could not take, and how many system files they left out.
file_scan::FolderScan collect_entries(const QStringList& paths, bool keep_parts_apart = false);

// The export metadata: the dialog's proposals for these entries, replaced by what the
// options give. Date part and event are read from the name of the folder given for the
// first entry (a folder argument, not the sub-folder the first file lies in; for a file
// given alone, its folder). Event and date part are trimmed as the dialog trims them; without
// --album the album follows the event as the dialog's album field does. Also carries whether the
// settings ask for track numbers.
converter::ExportMetadata export_metadata(const RunOptions& options, const Json& settings,
                                          const QList<converter::FileEntry>& entries,
                                          const QDate& today = QDate::currentDate());

// The channel counts of the recordings without channel positions among `entries`, which
// --kanaele applies to, with the choice checked against each: a channel that one of them does
// not have, or a choice that names no channel, is a UsageError naming that recording. Empty
// without --kanaele: the remembered choices need no recording read.
QList<int> checked_channel_counts(const RunOptions& options,
                                  const QList<converter::FileEntry>& entries);

// The change for config::save_settings() that remembers --kanaele for each of these channel
// counts, as the window remembers its choice; empty without the option.
Json channel_choice_change(const RunOptions& options, const QList<int>& channel_counts);

// The settings' audio settings and remembered channel choices, with the output format of
// --format and the loudness of --lautheit for this run, and the choice of --kanaele for the
// recordings of `channel_counts` channels.
converter::AudioSettings run_audio_settings(const RunOptions& options, const Json& settings,
                                            const QList<int>& channel_counts = {});

// The number of parallel conversions: --threads, else the settings' `threads`; 0 lets the
// batch take the number of logical processors.
int run_worker_count(const RunOptions& options, const Json& settings);

// The export folder, created: --ziel as it stands, else the type's base folder from the
// settings joined with the folder name of date part and event. Throws UsageError, with
// nothing created, when the type has no export path and --ziel is missing, and
// wavrel::Error when a folder cannot be created.
QString make_export_folder(const RunOptions& options, const Json& settings,
                           const converter::ExportMetadata& meta);

} // namespace wavrel::cli
