/*
 * Turns the parsed options and the stored settings into what a run needs: entries, metadata, audio
 * settings, worker count and export folder. The collected entries feed both the metadata and the
 * channel check; the counts that pass this check then go to the change to remember and to the
 * audio settings. The export folder needs the finished metadata, so it comes after them. An option
 * given wins over the setting or proposal, and no function keeps state between calls.
 */
#include "run_setup.h"

#include "wavrel_converter/processing/channel_mix.h"
#include "wavrel_converter/run/channel_choice.h"
#include "wavrel_converter/run/export_run.h"
#include "wavrel_converter/run/file_scan.h"
#include "wavrel_converter/run/recording_parts.h"
#include "wavrel_converter/storage/config.h"
#include "wavrel_converter/tags/date_part.h"
#include "wavrel_converter/tags/metadata.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace wavrel::cli {

namespace {

// An option left out stays absent, while one of blanks only becomes an empty text that still
// counts as given and so replaces the proposal.
std::optional<QString> trimmed(const std::optional<QString>& text) {
    return text ? std::optional(text->trimmed()) : std::nullopt;
}

// One key for every path of one file name in one folder, however the folder was reached (a
// relative path, a link to it, a folder given together with a file inside it). Links to
// files are not followed: two names for one recording are two entries, as in the window.
QString file_key(const QString& path) {
    const QFileInfo file(path);
    return QFileInfo(file.path()).canonicalFilePath() + '/' + file.fileName();
}

// The entry moved, for the proposal, into the folder the user named: a folder argument
// itself rather than the sub-folder the walk found the file in (a folder entry's rel_dir
// is its path below that folder), and for a file given alone its own folder.
converter::FileEntry in_given_folder(const converter::FileEntry& entry) {
    const QFileInfo file(entry.full_path);
    QDir folder = file.dir();
    // Empty parts are skipped, so an empty rel_dir gives depth 0 and the file keeps its own
    // folder. For /rec/2024/Mai/a.wav with rel_dir "2024/Mai" the depth is 2, the loop climbs to
    // /rec, and the result is /rec/a.wav.
    const qsizetype depth =
        QDir::fromNativeSeparators(entry.rel_dir).split('/', Qt::SkipEmptyParts).size();
    for (qsizetype level = 0; level < depth; ++level) {
        folder.setPath(QFileInfo(folder.path()).path());
    }
    // This path need not exist on disk; it serves the proposal only and must not replace the entry
    // that is converted.
    return {folder.filePath(file.fileName()), {}};
}

} // namespace

file_scan::FolderScan collect_entries(const QStringList& paths, bool keep_parts_apart) {
    file_scan::FolderScan all;
    QSet<QString> taken;
    for (const QString& path : paths) {
        file_scan::FolderScan scan;
        if (QFileInfo(path).isDir()) {
            scan = file_scan::find_wav_files(path);
        } else {
            scan.files = file_scan::entries_for_files({path});
        }
        all.problems << scan.problems;
        all.skipped_system_files += scan.skipped_system_files;
        for (const converter::FileEntry& entry : scan.files) {
            const QString key = file_key(entry.full_path);
            // The first entry with a key wins and keeps its rel_dir, so the order of the arguments
            // decides whether a file given twice counts as picked alone or as part of a folder.
            if (!taken.contains(key)) {
                taken.insert(key);
                all.files << entry;
            }
        }
    }
    // Sorted once over the merged list, not per path, and before the join, which takes the list in
    // its sorted order.
    file_scan::sort_entries(all.files);
    if (!keep_parts_apart) {
        all.files = recording_parts::join_parts(std::move(all.files));
    }
    return all;
}

converter::ExportMetadata export_metadata(const RunOptions& options, const Json& settings,
                                          const QList<converter::FileEntry>& entries,
                                          const QDate& today) {
    // Only the first entry shapes the proposal; an empty list is handed on empty, since first()
    // needs an element.
    const QList<converter::FileEntry> first =
        entries.isEmpty() ? entries : QList{in_given_folder(entries.first())};
    converter::ExportMetadata meta = export_run::propose_metadata(settings, first, today);
    const auto set_if_given = [](QString& field, const std::optional<QString>& value) {
        if (value) {
            field = *value;
        }
    };
    set_if_given(meta.artist, options.artist);
    set_if_given(meta.cover, options.cover);
    set_if_given(meta.event, trimmed(options.event));
    set_if_given(meta.date_part, trimmed(options.date_part));
    meta.type = options.type;
    // Album and year are derived from date part and event, so this must follow the lines that put
    // in the user's values; earlier, they would be built from the proposals that the options
    // replace.
    const QDate day = metadata::proposal_date(meta.date_part, today);
    // What counts is whether the option was given, not whether it holds text: an empty album stays
    // empty and is not generated.
    meta.album = options.album.value_or(metadata::generate_album_name(day, meta.event));
    meta.year = options.year.value_or(QString::number(day.year()));
    return meta;
}

QList<int> checked_channel_counts(const RunOptions& options,
                                  const QList<converter::FileEntry>& entries) {
    if (!options.channel_choice) {
        return {};
    }
    const QMap<int, QString> unassigned = channel_choice::unassigned_channels(entries);
    // Each key is a channel count and its value the path of a recording with that count, used to
    // name it in the error. One check per count is enough, and the counts come in ascending order:
    // with 2 and 6 channels present, the choice "5" already fails at 2.
    for (auto recording = unassigned.begin(); recording != unassigned.end(); ++recording) {
        try {
            // Called for its check alone; the parsed result is not kept, and the text itself is
            // what is remembered and passed on.
            processing::parse_channel_choice(*options.channel_choice, recording.key());
        } catch (const Error& error) {
            throw UsageError(QString("--kanaele für „%1“: %2")
                                 .arg(QFileInfo(recording.value()).fileName(), error.text()));
        }
    }
    return unassigned.keys();
}

Json channel_choice_change(const RunOptions& options, const QList<int>& channel_counts) {
    QMap<int, QString> choices;
    for (const int count : channel_counts) {
        // The fallback keeps this defined when counts arrive without the option; the map is then
        // dropped and an empty object returned.
        choices.insert(count, options.channel_choice.value_or(QString()));
    }
    return options.channel_choice ? channel_choice::remembered_choices_change(choices)
                                  : Json::object();
}

converter::AudioSettings run_audio_settings(const RunOptions& options, const Json& settings,
                                            const QList<int>& channel_counts) {
    converter::AudioSettings audio = config::read_audio_settings(json_object(settings, "audio"));
    audio.channel_choices = config::read_channel_choices(settings);
    if (options.channel_choice) {
        for (const int count : channel_counts) {
            // Replaces the remembered choice for this count and leaves the others: with 4 channels
            // remembered as "1" and "alle" given for 8, both entries hold for the run.
            audio.channel_choices.insert(count, *options.channel_choice);
        }
    }
    if (options.output_format) {
        audio.output_format = *options.output_format;
    }
    if (options.loudness_target) {
        audio.loudness_target = *options.loudness_target;
    }
    return audio;
}

int run_worker_count(const RunOptions& options, const Json& settings) {
    // A given 0 is a value too, so --threads 0 asks for the automatic number even when the
    // settings name another.
    return options.threads.value_or(config::threads_setting(settings));
}

QString make_export_folder(const RunOptions& options, const Json& settings,
                           const converter::ExportMetadata& meta) {
    // With --ziel neither the settings nor the metadata have a say in the folder.
    if (options.target) {
        export_run::create_export_folder(*options.target);
        return *options.target;
    }
    if (const std::optional<QString> folder = export_run::resolve_export_folder(settings, meta)) {
        return *folder;
    }
    throw UsageError(QString("Für den Export-Typ \"%1\" ist in den Einstellungen kein "
                             "Export-Pfad hinterlegt. Bitte mit --ziel den Export-Ordner angeben.")
                         .arg(options.type));
}

} // namespace wavrel::cli
