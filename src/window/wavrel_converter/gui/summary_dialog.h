#pragma once

#include "dialogs.h"
#include "wavrel_converter/common/records.h"

#include <QDialog>
#include <QIcon>
#include <QString>
#include <QStringList>

namespace wavrel::gui {

// The end of a run: what was converted, the export folder as an absolute path, every
// failure with its name and its reason, wrapped, in a list that scrolls when long, any note,
// and the question whether the program should close ("Ja" accepts; Enter and Escape answer
// "Nein", since the next run is the likelier wish). "Ordner öffnen" shows the export folder
// in the file manager and leaves the question open.
class SummaryDialog : public QDialog {
    Q_OBJECT

public:
    // `head` holds the counts (export_run::summary_head); `failures` the files that failed;
    // `notes` what else the user must know, such as a history that could not be saved.
    SummaryDialog(QWidget* parent, Dialogs& dialogs, const QIcon& folder_icon, const QString& title,
                  const QString& head, const QList<converter::FailedFile>& failures,
                  const QString& export_folder, const QStringList& notes);
};

} // namespace wavrel::gui
