/*
 * Makes labels whose text colour can follow a change of palette. set_text_color stores a role on
 * the widget, as a dynamic property, and paints with the palette in force; recolour_texts later
 * walks the application's widgets and paints again those that carry a role. Both label factories
 * end in set_text_color, so their labels take part without being registered anywhere.
 */
#include "widgets.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>

namespace wavrel::gui {

namespace {

// Kept on the widget itself, so it goes with the widget.
struct TextRole {
    // Null stands for no role; a widget without the property reads back as this default.
    config::ColourRole role = nullptr;
};

constexpr char TEXT_ROLE_PROPERTY[] = "wavrel_text_role";

void paint_text(QWidget* widget, config::ColourRole role) {
    // The role is a pointer to a Palette member, so the same role gives another colour once T()
    // returns another palette.
    const QColor color(config::T().*role);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

class ElidingLabel : public QLabel {
public:
    using QLabel::QLabel;

    // Width 0 lets a layout squeeze the label as far as it likes; only the height of the text is
    // asked for.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
    QSize sizeHint() const override { return minimumSizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        const QRect room = contentsRect();
        // Shortened anew at each paint, so widening the label brings back more of the text.
        painter.drawText(room, int(alignment()),
                         fontMetrics().elidedText(text(), Qt::ElideRight, room.width()));
    }
};

} // namespace

} // namespace wavrel::gui

// Has to stand outside any namespace and before the first QVariant use of TextRole, which is why
// the namespace is closed above and reopened below.
Q_DECLARE_METATYPE(wavrel::gui::TextRole)

namespace wavrel::gui {

namespace {

QLabel* styled(QLabel* label, int pixel_size, config::ColourRole color, bool bold) {
    QFont font = label->font();
    font.setPixelSize(pixel_size);
    font.setBold(bold);
    label->setFont(font);
    set_text_color(label, color);
    return label;
}

} // namespace

QLabel* make_label(QWidget* parent, const QString& text, int pixel_size, config::ColourRole color,
                   bool bold) {
    return styled(new QLabel(text, parent), pixel_size, color, bold);
}

QLabel* make_eliding_label(QWidget* parent, int pixel_size, config::ColourRole color) {
    auto* label = new ElidingLabel(parent);
    // Ignored makes the layout disregard the width hint and hand the label whatever room is left.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return styled(label, pixel_size, color, false);
}

void set_text_color(QWidget* widget, config::ColourRole role) {
    widget->setProperty(TEXT_ROLE_PROPERTY, QVariant::fromValue(TextRole{role}));
    paint_text(widget, role);
}

config::ColourRole text_color_role(const QWidget* widget) {
    return widget->property(TEXT_ROLE_PROPERTY).value<TextRole>().role;
}

void recolour_texts() {
    for (QWidget* widget : QApplication::allWidgets()) {
        if (const config::ColourRole role = text_color_role(widget)) {
            paint_text(widget, role);
        }
    }
}

} // namespace wavrel::gui
