#pragma once

#include "history_model.h"

#include <QDialog>
#include <thread>

class QLabel;
class QTableView;

namespace wavrel::gui {

class Dialogs;

// "Verlauf": the runs of the history, newest first, with their folders to open. The file is
// read on a thread of the dialog's own, so a long or damaged history never holds up the
// window; until it is read the dialog says so. Only reads the file, never changes it.
class HistoryDialog : public QDialog {
    Q_OBJECT

public:
    // `dialogs` opens the folders in the file manager.
    HistoryDialog(QWidget* parent, Dialogs& dialogs);
    // Stops the reading thread and waits for it; it ends within moments even on a history
    // near the size limit.
    ~HistoryDialog() override;

    // Whether the history has been read and shown.
    bool loaded() const { return loaded_; }
    const HistoryModel& model() const { return *model_; }

signals:
    void history_shown();

private:
    void show_rows(HistoryRows rows);
    void open_folder_of(const QModelIndex& index);

    Dialogs& dialogs_;
    HistoryModel* model_;
    QTableView* table_;
    QLabel* note_;
    bool loaded_ = false;
    std::jthread reader_;
};

} // namespace wavrel::gui
