/*
 * Builds a window with a table of past runs and fills it from a background read. The constructor
 * puts up the widgets with a waiting note and starts the thread as its last step. The thread
 * touches no widget itself: it loads the rows and hands them to the dialog through post, where
 * show_rows moves them into the model and turns the note into a count, an empty notice or the read
 * problem. The destructor ends the thread before the members it posts to are gone.
 */
#include "history_dialog.h"

#include "dialogs.h"
#include "post.h"
#include "wavrel_converter/storage/config.h"
#include "widgets.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace wavrel::gui {

namespace {

using config::Palette;

constexpr int ROW_HEIGHT = 28;
// Files wide enough for "299 · 1 Fehler · 3 abgebrochen".
constexpr int DATE_WIDTH = 130, FILES_WIDTH = 190, ACTION_WIDTH = 120;

QTableView* make_table(QWidget* parent, HistoryModel* model) {
    auto* table = new QTableView(parent);
    table->setObjectName("history");
    table->setModel(model);
    table->setShowGrid(false);
    table->setWordWrap(false);
    // Long paths lose their middle, so the start of the path and the last folder both stay
    // visible.
    table->setTextElideMode(Qt::ElideMiddle);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Fixed sizes: measuring ten thousand rows to fit them would take longer than the reading.
    QHeaderView* rows = table->verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(ROW_HEIGHT);
    QHeaderView* columns = table->horizontalHeader();
    columns->setHighlightSections(false);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    columns->setSectionResizeMode(QHeaderView::Fixed);
    // Comes after the call for all columns, which would otherwise overwrite it. The folder gets
    // what the fixed columns leave: of 840 pixels inside the margins, 130 + 190 + 120 are taken,
    // so about 400 remain.
    columns->setSectionResizeMode(HistoryModel::FolderColumn, QHeaderView::Stretch);
    columns->resizeSection(HistoryModel::DateColumn, DATE_WIDTH);
    columns->resizeSection(HistoryModel::FilesColumn, FILES_WIDTH);
    columns->resizeSection(HistoryModel::ActionColumn, ACTION_WIDTH);
    return table;
}

} // namespace

HistoryDialog::HistoryDialog(QWidget* parent, Dialogs& dialogs)
    : QDialog(parent), dialogs_(dialogs), model_(new HistoryModel(this)) {
    setWindowTitle("Verlauf");
    resize(880, 480);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(8);
    column->addWidget(make_label(this, "Verlauf", 16, &Palette::text, true));
    note_ = make_label(this, "Der Verlauf wird gelesen …", 12, &Palette::muted);
    note_->setObjectName("history_note");
    note_->setWordWrap(true);
    column->addWidget(note_);
    table_ = make_table(this, model_);
    connect(table_, &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (index.column() == HistoryModel::ActionColumn) {
            open_folder_of(index);
        }
    });
    column->addWidget(table_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* close =
        _btn(this, "Schließen", [this] { reject(); }, {.width = 110, .height = 32});
    close->setObjectName("close");
    buttons->addWidget(close);
    column->addLayout(buttons);

    // Started last, because show_rows needs note_, table_ and model_ to exist. The posted lambda
    // is mutable so that the rows are moved out of it; from a const capture they would be copied.
    reader_ = std::jthread([this](std::stop_token stop) {
        HistoryRows rows = load_history_rows(stop);
        post(this, 0, [this, rows = std::move(rows)]() mutable { show_rows(std::move(rows)); });
    });
}

HistoryDialog::~HistoryDialog() {
    // Before the dialog's parts go: the thread's post is then either delivered or dropped
    // with the dialog.
    reader_.request_stop();
    reader_.join();
}

void HistoryDialog::show_rows(HistoryRows rows) {
    // Counted before the move, which takes the rows away. A problem wins over the count in the
    // note, while the rows that came with it are shown all the same.
    const qsizetype count = rows.rows.size();
    model_->reset(std::move(rows.rows));
    if (!rows.problem.isEmpty()) {
        note_->setText(rows.problem);
        set_text_color(note_, &Palette::error);
    } else if (count == 0) {
        note_->setText("Noch keine Konvertierung im Verlauf.");
    } else {
        note_->setText(count == 1 ? QString("1 Konvertierung, die neueste zuerst.")
                                  : QString("%1 Konvertierungen, die neueste zuerst.").arg(count));
    }
    // Set before the signal, so that a slot asking loaded() already gets true.
    loaded_ = true;
    emit history_shown();
}

void HistoryDialog::open_folder_of(const QModelIndex& index) {
    const HistoryRow& row = model_->row(index.row());
    // Uses the answer found while loading; on a row marked "Ordner fehlt" a click does nothing.
    if (row.folder_exists) {
        dialogs_.show_folder(this, row.folder);
    }
}

} // namespace wavrel::gui
