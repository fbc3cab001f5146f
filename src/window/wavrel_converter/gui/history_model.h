#pragma once

#include "wavrel_converter/storage/config.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <stop_token>

namespace wavrel::gui {

// One run of the history as the view shows it.
struct HistoryRow {
    QString date;
    // Absolute, in the platform's notation. An entry of an older version may name a folder
    // relative to the working folder; it is resolved against today's working folder.
    QString folder;
    qsizetype file_count = 0;
    bool folder_exists = false;
    config::NotConvertedCounts not_converted{};
};

// The files column of a run: "12", or with what was not converted "11 · 1 Fehler",
// "4 · 4 abgebrochen".
QString files_text(const HistoryRow& row);

struct HistoryRows {
    QList<HistoryRow> rows; // newest first
    QString problem;        // config::History::problem
};

// Reads history.json and looks up which folders still exist. A long history, or folders on a
// slow or absent network drive, take their time: call it off the UI thread. `stop` ends the
// work early, for a view that closed meanwhile; the answer is then of no use.
HistoryRows load_history_rows(std::stop_token stop);

// The runs of the history, newest first, in four columns: date, folder, number of files
// (files_text, in the error colour when some failed or were cut short) and what can be done
// with the folder ("Ordner öffnen" or "Ordner fehlt").
class HistoryModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { DateColumn, FolderColumn, FilesColumn, ActionColumn, COLUMN_COUNT };

    using QAbstractTableModel::QAbstractTableModel;

    void reset(QList<HistoryRow> rows);
    const HistoryRow& row(int index) const { return rows_.at(index); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<HistoryRow> rows_;
};

} // namespace wavrel::gui
