#pragma once

#include "wavrel_converter/storage/config.h"

#include <QIcon>
#include <QString>
#include <functional>

class QLabel;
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
};

// A push button of the program's look that runs `command` when clicked.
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
// text.
QLabel* make_eliding_label(QWidget* parent, int pixel_size, config::ColourRole color,
                           Qt::TextElideMode mode = Qt::ElideRight);
// Gives the widget's text the colour of `role` in the palette in force, and again after
// every switch of the appearance (recolour_texts).
void set_text_color(QWidget* widget, config::ColourRole role);
// The role a widget's text was last given with set_text_color, or none.
config::ColourRole text_color_role(const QWidget* widget);
// Gives every widget that has a colour role its colour in the palette in force.
void recolour_texts();

} // namespace wavrel::gui
