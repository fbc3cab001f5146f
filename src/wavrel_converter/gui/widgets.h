#pragma once

#include "wavrel_converter/config.h"

#include <QString>

class QLabel;
class QWidget;

namespace wavrel::gui {

// A label in the toolkit's default family at `pixel_size`, in a colour of the palette.
QLabel* make_label(QWidget* parent, const QString& text, int pixel_size, config::ColourRole color,
                   bool bold = false);
// A label like make_label, empty, that shortens its text with "…" to the room it is given
// instead of asking for more; text() stays the whole text.
QLabel* make_eliding_label(QWidget* parent, int pixel_size, config::ColourRole color);
// Gives the widget's text the colour of `role` in the palette in force, and again after
// every switch of the appearance (recolour_texts).
void set_text_color(QWidget* widget, config::ColourRole role);
// The role a widget's text was last given with set_text_color, or none.
config::ColourRole text_color_role(const QWidget* widget);
// Gives every widget that has a colour role its colour in the palette in force.
void recolour_texts();

} // namespace wavrel::gui
