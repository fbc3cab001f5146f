#pragma once

#include "wavrel_converter/gui/dialogs.h"

#include <QDialog>
#include <QQueue>
#include <functional>
#include <optional>

namespace wavrel::test {

// Answers the window's questions from a script and records what was asked, so GUI tests
// never open a real dialog. An empty queue answers "cancelled" / "no".
class ScriptedDialogs : public gui::Dialogs {
public:
    struct Message {
        QString kind; // "question", "choice", "warning", "error", "information"
        QString title;
        QString text;
        // A question's answer to Enter.
        std::optional<gui::DefaultAnswer> default_answer{};
        // A choice's buttons, and the one Enter presses.
        QStringList buttons{};
        int default_button = -1;
    };

    QQueue<QStringList> files;
    QQueue<QString> file;
    QQueue<QString> folders;
    QQueue<bool> answers;
    // The buttons chosen, by index; an empty queue chooses the last (Escape).
    QQueue<int> choices;
    // Each runs against the next own dialog shown; returns whether it was accepted.
    QQueue<std::function<bool(QDialog&)>> dialog_scripts;

    QList<Message> messages;
    QStringList folder_titles;
    // The start folder of each file or folder picker, in the order opened.
    QStringList start_folders;
    // The folders shown in the file manager.
    QStringList shown_folders;

    QStringList open_files(QWidget*, const QStringList&, const QString& start_folder) override {
        start_folders << start_folder;
        return files.isEmpty() ? QStringList() : files.dequeue();
    }
    QString open_file(QWidget*, const QString&, const QStringList&) override {
        return file.isEmpty() ? QString() : file.dequeue();
    }
    QString open_folder(QWidget*, const QString& title, const QString& start_folder) override {
        folder_titles << title;
        start_folders << start_folder;
        return folders.isEmpty() ? QString() : folders.dequeue();
    }
    void show_folder(QWidget*, const QString& folder) override { shown_folders << folder; }
    bool question(QWidget*, const QString& title, const QString& text,
                  gui::DefaultAnswer default_answer) override {
        messages.append({"question", title, text, default_answer});
        return !answers.isEmpty() && answers.dequeue();
    }
    int choose(QWidget*, const QString& title, const QString& text, const QStringList& buttons,
               int default_button) override {
        messages.append({"choice", title, text, std::nullopt, buttons, default_button});
        return choices.isEmpty() ? int(buttons.size()) - 1 : choices.dequeue();
    }
    void warning(QWidget*, const QString& title, const QString& text) override {
        messages.append({"warning", title, text});
    }
    void error(QWidget*, const QString& title, const QString& text) override {
        messages.append({"error", title, text});
    }
    void information(QWidget*, const QString& title, const QString& text) override {
        messages.append({"information", title, text});
    }
    bool run(QDialog& dialog) override {
        return !dialog_scripts.isEmpty() && dialog_scripts.dequeue()(dialog);
    }
};

} // namespace wavrel::test
