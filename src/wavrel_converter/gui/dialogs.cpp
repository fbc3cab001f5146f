/*
 * Implements the Dialogs interface with Qt's own file dialogs and message boxes. Callers get it
 * through make_qt_dialogs() and see only the interface, so another implementation can take its
 * place. Each call blocks until the user has answered.
 */
#include "dialogs.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace wavrel::gui {

namespace {

class QtDialogs final : public Dialogs {
public:
    QStringList open_files(QWidget* parent, const QStringList& filters) override {
        // Qt expects the name filters in one string separated by ";;". A cancelled dialog gives an
        // empty list, and the two single pickers below give an empty string.
        return QFileDialog::getOpenFileNames(parent, QString(), QString(), filters.join(";;"));
    }

    QString open_file(QWidget* parent, const QString& title, const QStringList& filters) override {
        return QFileDialog::getOpenFileName(parent, title, QString(), filters.join(";;"));
    }

    QString open_folder(QWidget* parent, const QString& title) override {
        return QFileDialog::getExistingDirectory(parent, title);
    }

    bool question(QWidget* parent, const QString& title, const QString& text) override {
        // Only Yes gives true; closing the box with Escape counts as a no.
        return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    }

    void warning(QWidget* parent, const QString& title, const QString& text) override {
        QMessageBox::warning(parent, title, text);
    }

    void error(QWidget* parent, const QString& title, const QString& text) override {
        QMessageBox::critical(parent, title, text);
    }

    void information(QWidget* parent, const QString& title, const QString& text) override {
        QMessageBox::information(parent, title, text);
    }

    // exec() runs a nested event loop, so work queued for the UI thread still runs while the
    // dialog is open. The caller keeps ownership and can read the dialog's fields afterwards.
    bool run(QDialog& dialog) override { return dialog.exec() == QDialog::Accepted; }
};

} // namespace

std::unique_ptr<Dialogs> make_qt_dialogs() {
    return std::make_unique<QtDialogs>();
}

} // namespace wavrel::gui
