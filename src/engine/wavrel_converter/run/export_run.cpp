#include "wavrel_converter/run/export_run.h"

#include "wavrel_converter/common/error.h"
#include "wavrel_converter/common/file_name.h"
#include "wavrel_converter/common/folder.h"
#include "wavrel_converter/storage/config.h"
#include "wavrel_converter/tags/metadata.h"

#include <QDateTime>
#include <QDir>

namespace wavrel::export_run {

namespace {

bool forbidden_in_folder_name(QChar c) {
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
    while (name.endsWith('.') || name.endsWith(' ')) {
        name.chop(1);
    }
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

} // namespace

void create_export_folder(const QString& folder) {
    make_folder(folder, "Der Export-Ordner");
}

converter::ExportMetadata propose_metadata(const Json& settings,
                                           const QList<converter::FileEntry>& entries,
                                           const QDate& today) {
    const Json& defaults = json_object(settings, "metadata");
    metadata::DatedEvent dated;
    if (!entries.isEmpty()) {
        dated = metadata::extract_event_from_folder(entries.first().full_path);
    }
    if (dated.date_part.isEmpty()) {
        dated = {metadata::generate_date_part(today), QString()};
    }
    return {
        .artist = json_text(defaults, "artist", QString()),
        .album = metadata::generate_album_name(today, dated.event),
        .year = QString::number(today.year()),
        .cover = json_text(defaults, "cover", QString()),
        .type = "Gottesdienst",
        .event = dated.event,
        .date_part = dated.date_part,
        .auto_track_number = json_bool(defaults, "auto_track_number", true),
    };
}

std::optional<QString> resolve_export_folder(const Json& settings,
                                             const converter::ExportMetadata& meta) {
    const QString& type = meta.type;
    const Json& paths = json_object(settings, "export_paths");
    const std::optional<QString> base =
        paths.contains(to_utf8(type)) && paths.at(to_utf8(type)).is_string()
            ? std::optional(json_text(paths, to_utf8(type), QString()))
            : std::nullopt;
    if (type == "Sonstiges" || !base) {
        return std::nullopt;
    }
    const QString base_folder = base->isEmpty() ? QDir::currentPath() : *base;
    const QString name = export_folder_name(meta.date_part, meta.event);
    create_export_folder(base_folder);
    if (name.isEmpty()) {
        return base_folder;
    }
    const QString folder = QDir(base_folder).filePath(name);
    create_export_folder(folder);
    return folder;
}

Json record_export_folder(const QString& export_folder, QString* notice) {
    return config::save_settings(
        {{"last_export_dir", to_utf8(config::stored_folder(export_folder))}}, notice);
}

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

bool belongs_in_history(const QStringList& succeeded,
                        const QList<converter::FailedFile>& not_converted) {
    return !succeeded.isEmpty() ||
           with_outcome(not_converted, converter::Outcome::cancelled).isEmpty();
}

QStringList record_run(const QString& export_folder, const QStringList& succeeded,
                       const QList<converter::FailedFile>& not_converted) {
    if (!belongs_in_history(succeeded, not_converted)) {
        return {};
    }
    return config::save_export_history(
        config::history_entry(QDateTime::currentDateTime(), export_folder, succeeded));
}

QString summary_head(const QStringList& succeeded,
                     const QList<converter::FailedFile>& not_converted, bool stopped) {
    const qsizetype cancelled = with_outcome(not_converted, converter::Outcome::cancelled).size();
    const qsizetype failures = not_converted.size() - cancelled;
    QStringList lines;
    if (stopped || cancelled > 0) {
        lines << QString("Abgebrochen: %1 vor dem Abbruch konvertiert, %2 nicht.")
                     .arg(files_count(succeeded.size()))
                     .arg(cancelled);
    } else {
        lines << QString("%1 konvertiert.").arg(files_count(succeeded.size()));
    }
    if (failures > 0) {
        lines << QString("%1 Fehler:").arg(failures);
    }
    return lines.join('\n');
}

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
