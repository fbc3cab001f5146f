#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace wavrel::gui {

// A label in the toolkit's default family at `pixel_size`, in a colour of the palette.
QLabel* make_label(QWidget* parent, const QString& text, int pixel_size, const QString& color,
                   bool bold = false);
void set_text_color(QWidget* widget, const QString& color);

} // namespace wavrel::gui
