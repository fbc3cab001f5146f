#include "themed_image.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPalette>
#include <QPixmap>
#include <QWidget>

namespace wavrel::icons {

namespace {

// Delegates to the icon of the appearance in force whenever Qt asks for a picture, so an
// icon handed out once stays right after the appearance changes.
class ThemedIconEngine : public QIconEngine {
public:
    ThemedIconEngine(const QImage& light, const QImage& dark)
        : light_(QPixmap::fromImage(light)), dark_(QPixmap::fromImage(dark)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        current().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return current().pixmap(size, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return current().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return current().availableSizes(mode, state);
    }
    QString key() const override { return QStringLiteral("wavrel-themed"); }
    QIconEngine* clone() const override { return new ThemedIconEngine(*this); }

private:
    const QIcon& current() const { return is_dark_appearance() ? dark_ : light_; }

    QIcon light_;
    QIcon dark_;
};

// Qt repaints a widget on a change of the application palette only when the widget's own
// palette changes with it; a widget whose colours all come from a style sheet keeps its
// palette and would go on showing the drawing of the previous appearance. So every window
// is repainted, which repaints the widgets in it.
class RepaintOnPaletteChange : public QObject {
public:
    static void install_once() {
        QCoreApplication* app = QCoreApplication::instance();
        if (app->findChild<QObject*>(NAME, Qt::FindDirectChildrenOnly) == nullptr) {
            app->installEventFilter(new RepaintOnPaletteChange(app));
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == QCoreApplication::instance() &&
            event->type() == QEvent::ApplicationPaletteChange) {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                window->update();
            }
        }
        return false;
    }

private:
    static constexpr char NAME[] = "wavrel-repaint-on-palette-change";

    explicit RepaintOnPaletteChange(QObject* app) : QObject(app) { setObjectName(NAME); }
};

} // namespace

bool is_dark_appearance() {
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

ThemedImage::ThemedImage(const QImage& light, const QImage& dark, QSize size)
    : light_(light), dark_(dark), size_(size), icon_(new ThemedIconEngine(light, dark)) {
    RepaintOnPaletteChange::install_once();
}

ThemedImage on_accent(const ThemedImage& image) {
    return ThemedImage(image.dark(), image.light(), image.size());
}

ThemedImage make_icon_image(const QImage& light, const std::optional<QImage>& dark, QSize size) {
    return ThemedImage(light, dark.value_or(light), size);
}

} // namespace wavrel::icons
