#pragma once

#include "wavrel_converter/storage/config.h"

#include <QIcon>
#include <QString>
#include <functional>

class QLabel;
class QRect;
class QSize;
class QPushButton;
class QWidget;

namespace wavrel::gui {

// How a button made with `_btn` looks. `variant` selects its rule in the window's style
// sheet: "" (the ordinary face), "quiet" (secondary caption colour) or "primary".
struct ButtonLook {
    QIcon icon = {};
    int width = 0;
    int height = 0;
    int font_px = 13;
    bool bold = false;
    QString variant = {};
    // The tooltip; for a button without a caption also the name a screen reader says.
    QString tip = {};
};

// A push button of the program's look that runs `command` when clicked, or when Return or
// Enter is pressed while it has the keyboard focus.
QPushButton* _btn(QWidget* parent, const QString& caption, std::function<void()> command,
                  const ButtonLook& look = {});
// A section heading in a dialog column: bold, with room above and below when `parent` has
// a layout to put it in.
QLabel* _slabel(QWidget* parent, const QString& text);

// A label in the toolkit's default family at `pixel_size`, in a colour of the palette.
QLabel* make_label(QWidget* parent, const QString& text, int pixel_size, config::ColourRole color,
                   bool bold = false);
// A label like make_label, empty, that shortens its text with "…" (at the end, or where
// `mode` says) to the room it is given instead of asking for more; text() stays the whole
// text, shown whole as its tooltip when it is shortened.
QLabel* make_eliding_label(QWidget* parent, int pixel_size, config::ColourRole color,
                           Qt::TextElideMode mode = Qt::ElideRight);
// Ties `input` to the label that names it: the label's words become the input's
// accessible name, and the label's mnemonic, if any, focuses it.
void label_for(QLabel* label, QWidget* input);
// The first size of a window: `wanted`, made smaller where the screen's free area is, and
// never below the window's minimum size.
QSize first_size(QSize wanted, QSize minimum, const QRect& available);
// Resizes `window` to its first_size on the screen it will show on.
void fit_to_screen(QWidget* window, QSize wanted);
// Gives the widget's text the colour of `role` in the palette in force, and again after
// every switch of the appearance (recolour_texts).
void set_text_color(QWidget* widget, config::ColourRole role);
// The role a widget's text was last given with set_text_color, or none.
config::ColourRole text_color_role(const QWidget* widget);
// Gives every widget that has a colour role its colour in the palette in force.
void recolour_texts();

} // namespace wavrel::gui
