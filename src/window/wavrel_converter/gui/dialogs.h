#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QDialog;

namespace wavrel::gui {

// The answer of a question that Enter gives. "Nein" where "Ja" would end or lose something.
enum class DefaultAnswer { yes, no };

// Everything through which the window asks the user something: the system's file and
// folder pickers, message boxes, and running the program's own dialogs. The program uses
// the Qt implementation; tests install a scripted one, so no test waits for a person.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Every picker carries a German title and opens in `start_folder` (the working folder
    // when it is empty).
    // Several existing files; empty when cancelled. Filters such as "WAV (*.wav)".
    virtual QStringList open_files(QWidget* parent, const QStringList& filters,
                                   const QString& start_folder) = 0;
    // One existing file; empty when cancelled.
    virtual QString open_file(QWidget* parent, const QString& title,
                              const QStringList& filters) = 0;
    // A folder; empty when cancelled.
    virtual QString open_folder(QWidget* parent, const QString& title,
                                const QString& start_folder) = 0;
    // Shows the folder in the desktop's file manager; explains a failure itself.
    virtual void show_folder(QWidget* parent, const QString& folder) = 0;

    // Answers whether "Ja" was chosen; Escape answers "Nein".
    virtual bool question(QWidget* parent, const QString& title, const QString& text,
                          DefaultAnswer default_answer) = 0;
    // A question with the given buttons, the one at `default_button` pressed by Enter;
    // answers the index of the button chosen. Escape and the close box choose the last one,
    // which must therefore be the one that changes nothing ("Abbrechen").
    virtual int choose(QWidget* parent, const QString& title, const QString& text,
                       const QStringList& buttons, int default_button) = 0;
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void error(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;

    // Shows one of the program's own modal dialogs until it is closed; answers whether it
    // was accepted.
    virtual bool run(QDialog& dialog) = 0;
};

std::unique_ptr<Dialogs> make_qt_dialogs();

// The message box the Qt implementation shows: a question with "Ja" and "Nein" (the given
// default, Escape answers "Nein"), any other message (no question) with "OK".
std::unique_ptr<QMessageBox> make_message_box(QWidget* parent, QMessageBox::Icon icon,
                                              const QString& title, const QString& text,
                                              std::optional<DefaultAnswer> question);

} // namespace wavrel::gui
