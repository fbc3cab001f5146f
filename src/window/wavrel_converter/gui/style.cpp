/*
 * Builds the application's style sheet as one string: a template of Qt style rules whose colours
 * are written as "@" names, which are then swapped for the values of the palette in force. Qt
 * style sheets have no variables of their own, so the swap is plain text replacement, and the
 * order of the names matters. Widgets are picked out by class, by object name such as "#history",
 * and by the "variant" property that `_btn` sets. No rule gives labels a colour; `set_text_color`
 * does that through each widget's palette.
 */
#include "style.h"

#include "wavrel_converter/storage/config.h"

#include <QColor>

namespace wavrel::gui {

// The result is a snapshot: it holds colour values, not references to the palette. After a change
// of palette it has to be built and set again, and `recolour_texts` has to run as well, since
// label texts take nothing from here.
QString style_sheet() {
    const config::Palette& palette = config::T();
    // Between rules of equal weight the later one wins, so the focus block stays last: a box both
    // hovered and focused gets the accent border, not the hover one. The ring keeps horizontal
    // sizes steady: a plain button goes from 1 + 8 pixels of border and padding to 2 + 7, an entry
    // from 1 + 6 to 2 + 5. Tabs and the "scroll" list carry a transparent border of 2 pixels for
    // the same reason. The gradient of a checked radio button draws its dot without an image.
    QString sheet = R"(
QMainWindow, QDialog { background: @bg; }
QFrame#header, QFrame#footer { background: @surface; border: none; }
QFrame#file_box { background: @surface; border: 1px solid @border; border-radius: 8px; }
QWidget#transparent { background: transparent; }
QFrame#separator { background: @border; border: none; }

QPushButton { background: @btn2; color: @text; border: 1px solid @border; border-radius: 6px;
              padding: 0 8px; }
QPushButton:hover { background: @btn2_h; }
QPushButton:disabled { color: @muted; }
QPushButton[variant="quiet"] { color: @text2; }
QPushButton[variant="primary"] { background: @accent; color: @bg; border: 1px solid @accent; }
QPushButton[variant="primary"]:hover { background: @accent_h; }
QPushButton[variant="primary"]:disabled { background: @btn2; color: @muted; border-color: @border; }

QProgressBar { background: @elevated; border: 1px solid @border; border-radius: 3px; }
QProgressBar::chunk { background: @accent; border-radius: 2px; }

QListView#scroll { background: transparent; border: 2px solid transparent; border-radius: 6px;
                   selection-background-color: @btn2_h; selection-color: @text; }
QTableView#history { background: @surface; color: @text; border: 1px solid @border;
                     border-radius: 8px; selection-background-color: @btn2_h;
                     selection-color: @text; }
QTableView#history QHeaderView::section { background: @surface; color: @text2; border: none;
                                          border-bottom: 1px solid @border; padding: 4px 6px; }
QScrollBar:vertical { background: transparent; width: 12px; margin: 0; }
QScrollBar::handle:vertical { background: @border; border-radius: 5px; min-height: 24px; }
QScrollBar::handle:vertical:hover { background: @text2; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
QScrollArea { background: transparent; border: none; }
QPlainTextEdit#failures { background: @input; color: @text; border: 1px solid @border;
                          border-radius: 6px; }

QLineEdit, QComboBox { background: @input; color: @text; border: 1px solid @border;
                       border-radius: 6px; padding: 3px 6px; min-height: 20px; }
QComboBox::drop-down { background: @btn2; border: none; width: 22px;
                       border-top-right-radius: 6px; border-bottom-right-radius: 6px; }
QComboBox QAbstractItemView { background: @surface; color: @text; selection-background-color: @btn2_h; }
QCheckBox, QRadioButton { color: @text; spacing: 8px; }
QCheckBox::indicator, QRadioButton::indicator { width: 16px; height: 16px;
    border: 2px solid @border; background: transparent; }
QCheckBox::indicator { border-radius: 4px; }
QRadioButton::indicator { border-radius: 10px; }
QRadioButton::indicator:checked { border-color: @text2;
    background: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5,
                                stop:0 @text, stop:0.42 @text, stop:0.5 @btn2, stop:1 @btn2); }
QRadioButton::indicator:hover { border-color: @text2; }

QTabBar { color: @text; }
QTabWidget::pane { background: @surface; border: none; border-radius: 6px; }
QTabBar::tab { background: @elevated; color: @text; padding: 6px 14px; margin: 0 1px;
               border-radius: 6px; }
QTabBar::tab:selected { background: @border; }
QTabBar::tab:hover { background: @btn2_h; }
QTabBar::tab { border: 2px solid transparent; }

QTabWidget::tab-bar { alignment: center; }
QCheckBox::indicator:checked { background: @btn2; border-color: @border;
    image: url(:/wavrel/images/check@marks.png); }
QCheckBox::indicator:hover { background: @btn2_h; border-color: @text2; }
QCheckBox::indicator:checked:hover { border-color: @border; }
QComboBox::drop-down:hover { background: @btn2_h; }
QComboBox::down-arrow { image: url(:/wavrel/images/arrow_down@marks.png); width: 10px; height: 6px; }

/* The keyboard focus: a ring of 2 pixels in the accent colour on every control that can
   take it. Borders that are 1 pixel wide give the ring's second pixel back from the
   padding, so nothing moves when the focus arrives. A button filled with the accent keeps
   its fill inside the padding, so a gap of the ground shows between ring and fill. */
QPushButton:focus { border: 2px solid @accent; padding: 0 7px; }
QPushButton[variant="primary"]:focus { border: 2px solid @accent; padding: 2px;
                                       background-clip: content; }
QLineEdit:focus, QComboBox:focus { border: 2px solid @accent; padding: 2px 5px; }
QCheckBox::indicator:focus, QRadioButton::indicator:focus { border-color: @accent; }
QTabBar::tab:focus { border: 2px solid @accent; }
QListView#scroll:focus { border-color: @accent; }
)";
    // The marks on checked boxes and option menus: white on dark faces, dark on light ones.
    const bool dark_faces = QColor(palette.btn2).lightness() < 128;
    const std::pair<const char*, QLatin1StringView> colors[] = {
        {"@bg", palette.bg},
        {"@surface", palette.surface},
        {"@elevated", palette.elevated},
        {"@input", palette.input},
        {"@accent_h", palette.accent_h},
        {"@accent", palette.accent},
        {"@text2", palette.text2},
        {"@text", palette.text},
        {"@muted", palette.muted},
        {"@border", palette.border},
        {"@btn2_h", palette.btn2_h},
        {"@btn2", palette.btn2},
        {"@marks", QLatin1StringView(dark_faces ? "" : "_dark")},
    };
    // Longer names first, so "@btn2" does not eat the start of "@btn2_h" nor "@accent" that
    // of "@accent_h".
    for (const auto& [name, value] : colors) {
        // Replaces every occurrence at once, without regard to where a name ends. That is why
        // "@text2" also has to come before "@text": otherwise its "2" would be left behind the
        // inserted colour.
        sheet.replace(QLatin1StringView(name), value);
    }
    return sheet;
}

} // namespace wavrel::gui
