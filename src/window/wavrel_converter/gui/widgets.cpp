#include "widgets.h"

#include "post.h"
#include "wavrel_converter/platform/window_system.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPushButton>

namespace wavrel::gui {

namespace {

// Kept on the widget itself, so it goes with the widget.
struct TextRole {
    config::ColourRole role = nullptr;
};

constexpr char TEXT_ROLE_PROPERTY[] = "wavrel_text_role";

void paint_text(QWidget* widget, config::ColourRole role) {
    const QColor color(config::T().*role);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

class ElidingLabel : public QLabel {
public:
    ElidingLabel(QWidget* parent, Qt::TextElideMode mode) : QLabel(parent), mode_(mode) {}

    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
    QSize sizeHint() const override { return minimumSizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        const QRect room = contentsRect();
        painter.drawText(room, int(alignment()),
                         fontMetrics().elidedText(text(), mode_, room.width()));
    }

private:
    Qt::TextElideMode mode_;
};

} // namespace

} // namespace wavrel::gui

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

QPushButton* _btn(QWidget* parent, const QString& caption, std::function<void()> command,
                  const ButtonLook& look) {
    auto* button = new QPushButton(look.icon, caption, parent);
    QFont font = button->font();
    font.setPixelSize(look.font_px);
    font.setBold(look.bold);
    button->setFont(font);
    button->setIconSize(QSize(18, 18));
    button->setCursor(Qt::PointingHandCursor);
    if (!look.variant.isEmpty()) {
        button->setProperty("variant", look.variant);
    }
    // The width is the least a button takes: a caption in a wider font still fits.
    if (look.width > 0) {
        button->setMinimumWidth(look.width);
    }
    if (look.height > 0) {
        button->setFixedHeight(look.height);
    }
    if (command) {
        if (platform::button_commands_after_release()) {
            QObject::connect(button, &QPushButton::clicked, button,
                             [button, command] { post(button, 10, command); });
        } else {
            QObject::connect(button, &QPushButton::clicked, button, [command] { command(); });
        }
    }
    return button;
}

QLabel* _slabel(QWidget* parent, const QString& text) {
    QLabel* label = make_label(parent, text, 14, &config::Palette::text, true);
    if (parent->layout()) {
        parent->layout()->addItem(new QSpacerItem(0, 10, QSizePolicy::Minimum, QSizePolicy::Fixed));
        parent->layout()->addWidget(label);
        parent->layout()->addItem(new QSpacerItem(0, 2, QSizePolicy::Minimum, QSizePolicy::Fixed));
    }
    return label;
}

QLabel* make_eliding_label(QWidget* parent, int pixel_size, config::ColourRole color,
                           Qt::TextElideMode mode) {
    auto* label = new ElidingLabel(parent, mode);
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
