/*
 * Makes the labels and buttons the windows share, sizes windows to the screen and keeps text
 * colours in step with the palette. A coloured widget remembers which palette role it uses rather
 * than the colour itself, so `recolour_texts` can repaint them all after the palette changes.
 * Buttons share one event filter for the Return key.
 */
#include "widgets.h"

#include "post.h"
#include "wavrel_converter/platform/window_system.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

namespace wavrel::gui {

namespace {

// Kept on the widget itself, so it goes with the widget.
struct TextRole {
    config::ColourRole role = nullptr;
};

constexpr char TEXT_ROLE_PROPERTY[] = "wavrel_text_role";

// Sets both roles because widget classes differ in which one they draw their text with. `role`
// must not be null, as it is dereferenced here.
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

    // Asks for the whole text where the layout follows the hint, and shrinks to nothing.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    // Replaces QLabel's own drawing, so the text is drawn as plain text. Each line is shortened by
    // itself; eliding the joined text would treat its lines as one.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        const QRect room = contentsRect();
        QStringList lines = text().split('\n');
        for (QString& line : lines) {
            line = fontMetrics().elidedText(line, mode_, room.width());
        }
        const QString shown = lines.join('\n');
        painter.drawText(room, int(alignment()), shown);
        // The whole text is a hover away once it no longer fits.
        setToolTip(shown == text() ? QString() : text());
    }

private:
    Qt::TextElideMode mode_;
};

// Return and Enter press the focused button, as Space does: in a dialog they would
// otherwise press its default button, whichever button has the focus.
class ReturnPressesButton : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the number pad arrives with KeypadModifier set, so that one is masked out; with
        // Ctrl, Shift or Alt held the key passes on untouched.
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            // The cast holds because `press_on_return` installs the filter on push buttons alone.
            // Returning true afterwards keeps the key from reaching the dialog, which would press
            // its default button too.
            static_cast<QPushButton*>(watched)->animateClick();
            return true;
        }
        return false;
    }
};

void press_on_return(QPushButton* button) {
    // One filter serves all buttons and belongs to the application object, so that object must
    // exist before the first button is made.
    static auto* const filter = new ReturnPressesButton(qApp);
    button->installEventFilter(filter);
}

} // namespace

} // namespace wavrel::gui

// Has to stand outside any namespace and ahead of the first use of TextRole in a QVariant, which
// is why the namespace is closed and reopened around it.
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
        // Matched by the style sheet's [variant="..."] rules. It is set before the button is first
        // shown; a later change would need the style applied again.
        button->setProperty("variant", look.variant);
    }
    // The width is the least a button takes: a caption in a wider font still fits.
    if (look.width > 0) {
        button->setMinimumWidth(look.width);
    }
    if (look.height > 0) {
        button->setFixedHeight(look.height);
    }
    if (!look.tip.isEmpty()) {
        button->setToolTip(look.tip);
        // A button showing only an icon has no caption for a screen reader, so its tip serves as
        // the name.
        if (caption.trimmed().isEmpty()) {
            button->setAccessibleName(look.tip);
        }
    }
    press_on_return(button);
    if (command) {
        // In both branches the button is the connection's context, so the connection ends with it.
        // Without a command nothing is connected.
        if (platform::button_commands_after_release()) {
            QObject::connect(button, &QPushButton::clicked, button,
                             [button, command] { post(button, 10, command); });
        } else {
            QObject::connect(button, &QPushButton::clicked, button, [command] { command(); });
        }
    }
    return button;
}

// With a layout on `parent`, the heading is appended with 10 pixels above and 2 below; without
// one, the caller places it.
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

// Copies the label's text as it is now, so set the text first.
void label_for(QLabel* label, QWidget* input) {
    label->setBuddy(input);
    input->setAccessibleName(label->text());
}

// The minimum is applied last and wins: 900x700 wanted on 1280x680 gives 900x680, but a minimum
// height of 720 gives 720, taller than the screen.
QSize first_size(QSize wanted, QSize minimum, const QRect& available) {
    return wanted.boundedTo(available.size()).expandedTo(minimum);
}

void fit_to_screen(QWidget* window, QSize wanted) {
    // The frame the window manager adds is not part of the size; keep room for it.
    constexpr int FRAME_ROOM = 40;
    const QRect available = window->screen()->availableGeometry().adjusted(0, 0, 0, -FRAME_ROOM);
    window->resize(first_size(wanted, window->minimumSize(), available));
}

void set_text_color(QWidget* widget, config::ColourRole role) {
    widget->setProperty(TEXT_ROLE_PROPERTY, QVariant::fromValue(TextRole{role}));
    paint_text(widget, role);
}

// Null for a widget never given a colour: the missing property converts to a default TextRole.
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
