#include "widgets.h"

#include <QLabel>

namespace wavrel::gui {

QLabel* make_label(QWidget* parent, const QString& text, int pixel_size, const QString& color,
                   bool bold) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixel_size);
    font.setBold(bold);
    label->setFont(font);
    set_text_color(label, color);
    return label;
}

void set_text_color(QWidget* widget, const QString& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, QColor(color));
    palette.setColor(QPalette::Text, QColor(color));
    widget->setPalette(palette);
}

} // namespace wavrel::gui
