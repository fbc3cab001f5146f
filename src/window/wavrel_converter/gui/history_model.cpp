/*
 * Turns the stored run records into table rows and answers a view's questions about them.
 * load_history_rows does the slow part, reading the file and asking the disk for each folder, and
 * its finished list goes into HistoryModel::reset. From then on data() works from rows_ alone, so
 * painting a cell never touches the disk.
 */
#include "history_model.h"

#include "wavrel_converter/storage/config.h"

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QHash>

namespace wavrel::gui {

namespace {

using config::T;

const QString OPEN_FOLDER = QStringLiteral("Ordner öffnen");
const QString FOLDER_MISSING = QStringLiteral("Ordner fehlt");

} // namespace

HistoryRows load_history_rows(std::stop_token stop) {
    config::History history = config::read_history(stop);
    HistoryRows result{{}, history.problem};
    result.rows.reserve(history.records.size());
    // Many runs share a folder's parent but rarely the folder; still, each is asked once.
    QHash<QString, bool> exists;
    // Walks backwards, since the newest record stands last. The stop is looked at before each
    // record, so a stopped load returns a shortened list.
    for (auto it = history.records.crbegin();
         it != history.records.crend() && !stop.stop_requested(); ++it) {
        // Qt leaves absoluteFilePath undefined for an empty path, so an empty folder stays empty
        // and counts as missing below.
        const QString folder =
            it->folder.isEmpty()
                ? QString()
                : QDir::toNativeSeparators(QFileInfo(it->folder).absoluteFilePath());
        auto known = exists.find(folder);
        if (known == exists.end()) {
            // Keyed by the resolved path: three runs into one folder cost one lookup. A plain file
            // at that path counts as missing too.
            known = exists.insert(folder, !folder.isEmpty() && QFileInfo(folder).isDir());
        }
        result.rows.append({it->date, folder, it->file_count, *known, it->not_converted});
    }
    return result;
}

QString files_text(const HistoryRow& row) {
    QStringList parts{QString::number(row.file_count)};
    // Zero counts are left out: 299 files with 1 failed and 3 cancelled give "299 · 1 Fehler · 3
    // abgebrochen".
    if (row.not_converted.failed > 0) {
        parts << QString("%1 Fehler").arg(row.not_converted.failed);
    }
    if (row.not_converted.cancelled > 0) {
        parts << QString("%1 abgebrochen").arg(row.not_converted.cancelled);
    }
    if (row.not_converted.skipped > 0) {
        parts << QString("%1 übersprungen").arg(row.not_converted.skipped);
    }
    return parts.join(" · ");
}

void HistoryModel::reset(QList<HistoryRow> rows) {
    // The reset pair makes attached views drop their old indexes and selection before they ask for
    // the new rows.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int HistoryModel::rowCount(const QModelIndex& parent) const {
    // A flat table: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

int HistoryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : COLUMN_COUNT;
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) {
        return {};
    }
    const HistoryRow& row = rows_.at(index.row());
    const int column = index.column();
    if (role == Qt::DisplayRole) {
        switch (column) {
        case DateColumn:
            return row.date;
        case FolderColumn:
            return row.folder;
        case FilesColumn:
            return files_text(row);
        default:
            return row.folder_exists ? OPEN_FOLDER : FOLDER_MISSING;
        }
    }
    if (role == Qt::ToolTipRole && column == FolderColumn) {
        return row.folder;
    }
    if (role == Qt::TextAlignmentRole && column == FilesColumn) {
        return int(Qt::AlignCenter);
    }
    // Skipped files do not count here: a run with 2 skipped and none failed or cancelled keeps the
    // normal colour.
    const bool incomplete = row.not_converted.failed > 0 || row.not_converted.cancelled > 0;
    if (role == Qt::ForegroundRole && column == FilesColumn && incomplete) {
        return QColor(T().error);
    }
    // From here on only the action column is left, drawn like a link when its folder exists.
    if (column != ActionColumn) {
        return {};
    }
    if (role == Qt::ForegroundRole) {
        return QColor(row.folder_exists ? T().accent : T().muted);
    }
    if (role == Qt::FontRole && row.folder_exists) {
        QFont link;
        link.setUnderline(true);
        return link;
    }
    return {};
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) {
        return {};
    }
    if (role == Qt::TextAlignmentRole) {
        return int((section == FilesColumn ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    switch (section) {
    case DateColumn:
        return QStringLiteral("Datum");
    case FolderColumn:
        return QStringLiteral("Ordner");
    case FilesColumn:
        return QStringLiteral("Dateien");
    // The action column has no heading; its cells speak for themselves.
    default:
        return QString();
    }
}

} // namespace wavrel::gui
