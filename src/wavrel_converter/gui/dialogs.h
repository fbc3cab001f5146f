#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class QDialog;
class QWidget;

namespace wavrel::gui {

// Everything through which the window asks the user something: the system's file and
// folder pickers, message boxes, and running the program's own dialogs. The program uses
// the Qt implementation; tests install a scripted one, so no test waits for a person.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Several existing files; empty when cancelled. Filters such as "WAV (*.wav)".
    virtual QStringList open_files(QWidget* parent, const QStringList& filters) = 0;
    // One existing file; empty when cancelled.
    virtual QString open_file(QWidget* parent, const QString& title,
                              const QStringList& filters) = 0;
    // A folder; empty when cancelled.
    virtual QString open_folder(QWidget* parent, const QString& title = QString()) = 0;

    virtual bool question(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void error(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;

    // Shows one of the program's own modal dialogs until it is closed; answers whether it
    // was accepted.
    virtual bool run(QDialog& dialog) = 0;
};

std::unique_ptr<Dialogs> make_qt_dialogs();

} // namespace wavrel::gui
