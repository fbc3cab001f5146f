#include "summary_dialog.h"

#include "wavrel_converter/run/export_run.h"
#include "widgets.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace wavrel::gui {

using config::Palette;

namespace {

// Lines of failures shown before the list scrolls.
constexpr int VISIBLE_FAILURE_LINES = 8;
// The width the failures wrap to when the list's height is chosen: the dialog's least
// width less its margins and the list's frame and scroll bar.
constexpr int LIST_TEXT_WIDTH = 450;

QLabel* text_label(QWidget* parent, const QString& text, const QString& name,
                   config::ColourRole color = &Palette::text) {
    QLabel* label = make_label(parent, text, 13, color);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Each failure as its name in bold and its reason below it, both wrapped to the dialog's
// width, so that nothing needs sideways scrolling; the list scrolls down when long.
QTextEdit* failure_list(QWidget* parent, const QList<converter::FailedFile>& failures) {
    QStringList blocks;
    for (const converter::FailedFile& failure : failures) {
        blocks << QString("<p><b>%1</b><br>%2</p>")
                      .arg(failure.name.toHtmlEscaped(),
                           export_run::failure_reason(failure).toHtmlEscaped());
    }
    auto* list = new QTextEdit(parent);
    list->setObjectName("failures");
    list->setReadOnly(true);
    list->setLineWrapMode(QTextEdit::WidgetWidth);
    list->setHtml(blocks.join(QString()));
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->document()->setTextWidth(LIST_TEXT_WIDTH);
    const int most = list->fontMetrics().lineSpacing() * VISIBLE_FAILURE_LINES;
    const int margins = 2 * int(list->document()->documentMargin()) + 4;
    list->setFixedHeight(std::min(int(list->document()->size().height()), most) + margins);
    return list;
}

} // namespace

SummaryDialog::SummaryDialog(QWidget* parent, Dialogs& dialogs, const QIcon& folder_icon,
                             const QString& title, const QString& head,
                             const QList<converter::FailedFile>& failures,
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

    // Enter and Escape answer "Nein": closing the program takes a deliberate "Ja", so a key
    // pressed to dismiss the summary never ends it. Opening the folder takes a click.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
    }
    no->setDefault(true);
    // Enter on a focused button presses that button, so the focus starts on the answer.
    no->setFocus();
}

} // namespace wavrel::gui
