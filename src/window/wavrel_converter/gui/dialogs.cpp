/*
 * Implements the window's dialogs with Qt's file pickers and message boxes. Questions and plain
 * messages share one path: ask() has make_message_box() build the box, shows it modally and
 * compares the result with the "Ja" button. choose() builds its own box, because its captions vary
 * and it answers with an index rather than yes or no.
 */
#include "dialogs.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace wavrel::gui {

namespace {

// Runs a message box and answers whether "Ja" was chosen.
bool ask(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
         std::optional<DefaultAnswer> question = std::nullopt) {
    // A box without a question returns QMessageBox::Ok, so the answer is false; the callers that
    // show plain messages ignore it.
    const std::unique_ptr<QMessageBox> box = make_message_box(parent, icon, title, text, question);
    return box->exec() == QMessageBox::Yes;
}

class QtDialogs final : public Dialogs {
public:
    QStringList open_files(QWidget* parent, const QStringList& filters,
                           const QString& start_folder) override {
        // Qt separates filters by two semicolons: "WAV (*.wav)" and "Alle (*.*)" become "WAV
        // (*.wav);;Alle (*.*)".
        return QFileDialog::getOpenFileNames(parent, "Dateien wählen", start_folder,
                                             filters.join(";;"));
    }

    QString open_file(QWidget* parent, const QString& title, const QStringList& filters) override {
        return QFileDialog::getOpenFileName(parent, title, QString(), filters.join(";;"));
    }

    QString open_folder(QWidget* parent, const QString& title,
                        const QString& start_folder) override {
        return QFileDialog::getExistingDirectory(parent, title, start_folder);
    }

    void show_folder(QWidget* parent, const QString& folder) override {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) {
            ask(parent, QMessageBox::Warning, "Ordner öffnen",
                QString("Der Ordner %1 konnte nicht geöffnet werden: Es ist kein Dateimanager "
                        "eingerichtet. Bitte den Ordner von Hand öffnen.")
                    .arg(QDir::toNativeSeparators(folder)));
        }
    }

    bool question(QWidget* parent, const QString& title, const QString& text,
                  DefaultAnswer default_answer) override {
        return ask(parent, QMessageBox::Question, title, text, default_answer);
    }

    int choose(QWidget* parent, const QString& title, const QString& text,
               const QStringList& buttons, int default_button) override {
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
        // Kept in the order of the captions, because the box arranges its buttons by the
        // platform's rules; the answer is an index into this list.
        QList<QAbstractButton*> added;
        for (const QString& caption : buttons) {
            added << box.addButton(caption, QMessageBox::AcceptRole);
        }
        box.setDefaultButton(qobject_cast<QPushButton*>(added.value(default_button)));
        // With several buttons of the same AcceptRole Qt cannot pick an escape button itself.
        // `buttons` must hold at least one caption for last() to be valid.
        box.setEscapeButton(added.last());
        box.exec();
        const qsizetype chosen = added.indexOf(box.clickedButton());
        // A button that is not found gives -1, which counts as the last one: with three buttons
        // the answer is 2.
        return chosen < 0 ? int(buttons.size()) - 1 : int(chosen);
    }

    void warning(QWidget* parent, const QString& title, const QString& text) override {
        ask(parent, QMessageBox::Warning, title, text);
    }

    void error(QWidget* parent, const QString& title, const QString& text) override {
        ask(parent, QMessageBox::Critical, title, text);
    }

    void information(QWidget* parent, const QString& title, const QString& text) override {
        ask(parent, QMessageBox::Information, title, text);
    }

    bool run(QDialog& dialog) override { return dialog.exec() == QDialog::Accepted; }
};

} // namespace

std::unique_ptr<QMessageBox> make_message_box(QWidget* parent, QMessageBox::Icon icon,
                                              const QString& title, const QString& text,
                                              std::optional<DefaultAnswer> question) {
    auto box = std::make_unique<QMessageBox>(icon, title, text, QMessageBox::NoButton, parent);
    // Named here rather than left to Qt's translations, which a program without them
    // would show in English.
    if (question) {
        // Only the caption changes; the button keeps its standard identity, so exec() still
        // returns QMessageBox::Yes for ask() to compare.
        box->addButton(QMessageBox::Yes)->setText("Ja");
        box->addButton(QMessageBox::No)->setText("Nein");
        box->setDefaultButton(*question == DefaultAnswer::yes ? QMessageBox::Yes : QMessageBox::No);
        // Independent of the default: even where Enter answers "Ja", Escape answers "Nein".
        box->setEscapeButton(QMessageBox::No);
    } else {
        // As the sole button it also serves Escape, so none has to be set.
        box->addButton(QMessageBox::Ok)->setText("OK");
        box->setDefaultButton(QMessageBox::Ok);
    }
    return box;
}

std::unique_ptr<Dialogs> make_qt_dialogs() {
    return std::make_unique<QtDialogs>();
}

} // namespace wavrel::gui
