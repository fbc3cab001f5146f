#include "summary_dialog.h"

#include "widgets.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace wavrel::gui {

using config::Palette;

namespace {

// Lines of failures shown before the list scrolls.
constexpr int VISIBLE_FAILURE_LINES = 8;

QLabel* text_label(QWidget* parent, const QString& text, const QString& name,
                   config::ColourRole color = &Palette::text) {
    QLabel* label = make_label(parent, text, 13, color);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Every failure on a line of its own, unbroken, so that long names stay readable and
// nothing is cut: the list scrolls both ways instead.
QPlainTextEdit* failure_list(QWidget* parent, const QStringList& failures) {
    auto* list = new QPlainTextEdit(failures.join('\n'), parent);
    list->setObjectName("failures");
    list->setReadOnly(true);
    list->setLineWrapMode(QPlainTextEdit::NoWrap);
    const int line = list->fontMetrics().lineSpacing();
    const int lines = std::min<int>(int(failures.size()), VISIBLE_FAILURE_LINES);
    // Room for a horizontal scroll bar below the last line.
    list->setFixedHeight(line * lines + 2 * int(list->document()->documentMargin()) + 18);
    return list;
}

} // namespace

SummaryDialog::SummaryDialog(QWidget* parent, Dialogs& dialogs, const QIcon& folder_icon,
                             const QString& title, const QString& head, const QStringList& failures,
                             const QString& export_folder, const QStringList& notes)
    : QDialog(parent) {
    setWindowTitle(title);
    setModal(true);
    setMinimumWidth(520);
    const QString folder = QDir::toNativeSeparators(QDir(export_folder).absolutePath());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 14);
    column->setSpacing(8);
    column->addWidget(text_label(this, head, "summary_head"));
    if (!failures.isEmpty()) {
        column->addWidget(failure_list(this, failures));
    }
    column->addWidget(text_label(this, "Export-Ordner:\n" + folder, "export_folder"));
    if (!notes.isEmpty()) {
        column->addWidget(text_label(this, notes.join('\n'), "notes", &Palette::warn));
    }
    column->addSpacing(4);
    column->addWidget(text_label(this, "Programm schließen?", "question"));

    auto* buttons = new QHBoxLayout;
    QPushButton* open = _btn(this, " Ordner öffnen",
                             [this, &dialogs, folder] { dialogs.show_folder(this, folder); },
                             {.icon = folder_icon, .width = 150, .height = 32});
    open->setObjectName("open_folder");
    buttons->addWidget(open);
    buttons->addStretch(1);
    QPushButton* yes = _btn(this, "Ja", [this] { accept(); }, {.width = 90, .height = 32});
    yes->setObjectName("yes");
    QPushButton* no = _btn(this, "Nein", [this] { reject(); }, {.width = 90, .height = 32});
    no->setObjectName("no");
    buttons->addWidget(yes);
    buttons->addSpacing(6);
    buttons->addWidget(no);
    column->addLayout(buttons);

    // As in the program's message boxes: Enter answers "Ja", Escape "Nein".
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
    }
    yes->setDefault(true);
    // Enter on a focused button presses that button, so the focus starts on the answer.
    yes->setFocus();
}

} // namespace wavrel::gui
