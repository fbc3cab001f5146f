#include "run_setup.h"

#include "wavrel_converter/config.h"
#include "wavrel_converter/export_run.h"
#include "wavrel_converter/file_scan.h"
#include "wavrel_converter/metadata.h"

#include <QFileInfo>

namespace wavrel::cli {

namespace {
std::optional<QString> trimmed(const std::optional<QString>& text) {
    return text ? std::optional(text->trimmed()) : std::nullopt;
}
} // namespace

file_scan::FolderScan collect_entries(const QStringList& paths) {
    file_scan::FolderScan all;
    for (const QString& path : paths) {
        if (QFileInfo(path).isDir()) {
            const file_scan::FolderScan scan = file_scan::find_wav_files(path);
            all.files << scan.files;
            all.problems << scan.problems;
        } else {
            all.files << file_scan::entries_for_files({path});
        }
    }
    file_scan::sort_entries(all.files);
    return all;
}

Json export_metadata(const RunOptions& options, const Json& settings,
                     const QList<converter::FileEntry>& entries, const QDate& today) {
    Json meta = export_run::propose_metadata(settings, entries, today);
    const auto set_if_given = [&](const char* key, const std::optional<QString>& value) {
        if (value) {
            meta[key] = to_utf8(*value);
        }
    };
    set_if_given("artist", options.artist);
    set_if_given("year", options.year);
    set_if_given("cover", options.cover);
    set_if_given("event", trimmed(options.event));
    set_if_given("date_part", trimmed(options.date_part));
    meta["type"] = to_utf8(options.type);
    const QString event = json_text(meta, "event", {});
    meta["album"] = to_utf8(options.album.value_or(metadata::generate_album_name(today, event)));
    meta["auto_track_number"] =
        json_bool(json_object(settings, "metadata"), "auto_track_number", true);
    return meta;
}

Json run_audio_settings(const RunOptions& options, const Json& settings) {
    Json audio = json_object(settings, "audio");
    if (options.output_format) {
        audio["output_format"] = to_utf8(*options.output_format);
    }
    return audio;
}

int run_worker_count(const RunOptions& options, const Json& settings) {
    return options.threads.value_or(config::threads_setting(settings));
}

QString make_export_folder(const RunOptions& options, const Json& settings, const Json& meta) {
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
