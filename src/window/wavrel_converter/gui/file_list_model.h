#pragma once

#include "wavrel_converter/common/records.h"
#include "wavrel_converter/storage/config.h"

#include <QAbstractListModel>
#include <QColor>
#include <QStyledItemDelegate>

namespace wavrel::gui {

// The rows of the file list: one per file entry, with its display text, status text,
// status colour and progress. A model rather than widgets per row, so that a list of a
// hundred thousand files builds and scrolls at once.
class FileListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { StatusRole = Qt::UserRole + 1, StatusColorRole, ProgressRole, FullPathRole };

    using QAbstractListModel::QAbstractListModel;

    // Replaces every row: each shows its entry as waiting, with an empty bar, or as "Nicht
    // lesbar" with the reason as tooltip when its header shows it is no readable WAV file.
    void reset(const QList<converter::FileEntry>& entries);
    // How many rows were found not to be readable WAV files.
    qsizetype unreadable_count() const;
    // The colour is a role of the palette, shown in the palette in force when painted.
    void set_status(int row, const QString& text, config::ColourRole color);
    // `fraction` from 0 to 1.
    void set_progress(int row, double fraction);
    // Shown when the pointer rests on the row, such as the reason of a failure; empty for none.
    void set_tooltip(int row, const QString& text);
    // Every row back to waiting with an empty bar and no tooltip, as before a run; a file
    // found unreadable then fails with its reason when its turn comes.
    void set_all_waiting();
    // Takes one row out; the rows below move up and keep what they show.
    void remove(int row);

    // The status of a row that is no readable WAV file.
    static constexpr char UNREADABLE[] = "Nicht lesbar";

    QString status(int row) const { return rows_.at(row).status; }
    QColor status_color(int row) const { return QColor(config::T().*rows_.at(row).status_color); }
    double progress(int row) const { return rows_.at(row).progress; }
    QString tooltip(int row) const { return rows_.at(row).tooltip; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    struct Row {
        QString full_path;
        QString display;
        QString status;
        config::ColourRole status_color;
        double progress = 0.0;
        QString tooltip = {};
        // Why the file is no readable WAV file, found when it was listed; empty when it is.
        QString problem = {};
    };
    QList<Row> rows_;
};

// Paints one row: the number, the name, the status and a thin progress bar.
class FileRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // A name shortened in the middle shows its whole path, above the reason of a failure.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // What the tooltip of the row shows at the given row geometry; empty for none.
    static QString tooltip_text(const QStyleOptionViewItem& option, const QModelIndex& index);
};

} // namespace wavrel::gui
