// Readable in both appearances: every screen is rendered offscreen after switching to the
// appearance, and each text and icon it shows is measured against what is drawn behind it;
// so are the edges of the controls, their focus rings and their disabled captions.
// The text colour is the one the widget's palette (with the style sheet applied) paints
// with; the background is read from the rendered picture.
#include "test_support.h"
#include "wavrel_converter/gui/app.h"
#include "wavrel_converter/gui/appearance.h"
#include "wavrel_converter/gui/dialogs.h"
#include "wavrel_converter/gui/metadata_dialog.h"
#include "wavrel_converter/gui/settings_window.h"
#include "wavrel_converter/storage/config.h"
#include "window_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

using namespace wavrel;

namespace {

// WCAG 2.1 AA: text, and the graphics that carry meaning (icons, progress).
constexpr double TEXT_CONTRAST = 4.5;
constexpr double GRAPHIC_CONTRAST = 3.0;

double channel(int value) {
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& colour) {
    return 0.2126 * channel(colour.red()) + 0.7152 * channel(colour.green()) +
           0.0722 * channel(colour.blue());
}

double contrast(const QColor& a, const QColor& b) {
    const double first = luminance(a);
    const double second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// The colour most pixels of `area` have: the background behind a widget's text, which
// covers far fewer pixels than the ground it stands on.
QColor background_of(const QImage& shot, const QRect& area) {
    QHash<QRgb, int> counts;
    const QRect inside = area.intersected(shot.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            ++counts[shot.pixel(x, y)];
        }
    }
    QRgb most = 0;
    int most_count = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most_count) {
            most = it.key();
            most_count = it.value();
        }
    }
    return QColor(most);
}

// The ink of an icon as it is painted now: its most opaque pixel.
QColor ink_of(const QIcon& icon, const QSize& size) {
    const QImage image = icon.pixmap(size).toImage();
    QColor ink;
    int alpha = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() > alpha) {
                ink = pixel;
                alpha = pixel.alpha();
            }
        }
    }
    ink.setAlpha(255);
    return ink;
}

QString text_of(QWidget* widget) {
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        return label->text();
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        return button->text();
    }
    if (auto* entry = qobject_cast<QLineEdit*>(widget)) {
        return entry->text();
    }
    if (auto* menu = qobject_cast<QComboBox*>(widget)) {
        return menu->currentText();
    }
    return {};
}

QString name_of(QWidget* widget) {
    const QString text = text_of(widget).trimmed();
    return QString("%1 \"%2\"")
        .arg(widget->metaObject()->className(), text.isEmpty() ? widget->objectName() : text);
}

class Findings {
public:
    void check(const QString& what, const QColor& front, const QColor& back, double needed) {
        const double ratio = contrast(front, back);
        if (ratio < needed) {
            problems_ << QString("%1: %2 on %3 is %4:1, needs %5:1")
                             .arg(what, front.name(), back.name())
                             .arg(ratio, 0, 'f', 2)
                             .arg(needed);
        }
    }
    void add(const QString& problem) { problems_ << problem; }
    QString report() const { return problems_.join('\n'); }
    bool empty() const { return problems_.isEmpty(); }

private:
    QStringList problems_;
};

// Every text and icon of the enabled, visible widgets of `window` (disabled ones are
// exempt, as WCAG has it).
void check_widgets(QWidget* window, const QImage& shot, Findings& findings) {
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window) || !widget->isEnabled() || widget->width() <= 0) {
            continue;
        }
        const QRect area(widget->mapTo(window, QPoint(0, 0)), widget->size());
        const QColor back = background_of(shot, area);
        if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
            for (int i = 0; i < tabs->count(); ++i) {
                const QRect tab = tabs->tabRect(i).translated(area.topLeft());
                findings.check("tab \"" + tabs->tabText(i) + "\"",
                               tabs->palette().color(tabs->foregroundRole()),
                               background_of(shot, tab), TEXT_CONTRAST);
            }
            continue;
        }
        if (!text_of(widget).trimmed().isEmpty()) {
            findings.check(name_of(widget), widget->palette().color(widget->foregroundRole()), back,
                           TEXT_CONTRAST);
        }
        auto* button = qobject_cast<QAbstractButton*>(widget);
        if (button && !button->icon().isNull()) {
            findings.check("icon of " + name_of(widget), ink_of(button->icon(), button->iconSize()),
                           back, GRAPHIC_CONTRAST);
        }
    }
}

// The rows of the file list, which its painter draws rather than widgets: the number and
// the name in the colours it paints them with, the status in the row's own colour.
void check_rows(const gui::App& app, const QImage& shot, Findings& findings) {
    const config::Palette& palette = config::T();
    const auto* list = test::widget<QListView>(app, "scroll");
    for (int row = 0; row < test::rows(app)->rowCount(); ++row) {
        const QModelIndex index = test::rows(app)->index(row);
        const QRect area(list->viewport()->mapTo(&app, list->visualRect(index).topLeft()),
                         list->visualRect(index).size());
        const QColor back = background_of(shot, area);
        const QString what = QString("row %1").arg(row + 1);
        findings.check(what + " number", QColor(palette.muted), back, TEXT_CONTRAST);
        findings.check(what + " name", QColor(palette.text), back, TEXT_CONTRAST);
        findings.check(what + " status \"" + test::rows(app)->status(row) + "\"",
                       index.data(gui::FileListModel::StatusColorRole).value<QColor>(), back,
                       TEXT_CONTRAST);
    }
}

// The overall bar, filled halfway: the fill against the track, on the rendered picture.
void check_total_bar(const gui::App& app, const QImage& shot, Findings& findings) {
    const QProgressBar* bar = test::widget<QProgressBar>(app, "total_bar");
    const QPoint origin = bar->mapTo(&app, QPoint(0, 0));
    const int middle = origin.y() + bar->height() / 2;
    findings.check("progress fill on its track",
                   shot.pixelColor(origin.x() + bar->width() / 4, middle),
                   shot.pixelColor(origin.x() + bar->width() * 3 / 4, middle), GRAPHIC_CONTRAST);
}

// A pixel of the picture at `x` pixels right of the widget's left edge (negative: left of
// it), half-way down the widget.
QColor pixel_beside(const QImage& shot, QWidget* window, QWidget* widget, int x) {
    const QPoint middle = widget->mapTo(window, QPoint(x, widget->height() / 2));
    return shot.pixelColor(middle);
}

// The controls whose edge a user must find, and whose focus must show.
bool is_control(QWidget* widget) {
    return qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
           qobject_cast<QComboBox*>(widget) || widget->objectName() == "scroll";
}

QList<QWidget*> visible_controls(QWidget* window) {
    QList<QWidget*> controls;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (is_control(widget) && widget->isVisibleTo(window) && widget->isEnabled() &&
            widget->window() == window) {
            controls << widget;
        }
    }
    return controls;
}

QImage rendered(QWidget& window) {
    window.show();
    QCoreApplication::processEvents();
    return window.grab().toImage();
}

} // namespace

class TestAppearance : public QObject {
    Q_OBJECT

private:
    test::TemporaryHome home_;
    QTemporaryDir work_;
    QString folder_;

private slots:
    void initTestCase() {
        config::initialize();
        folder_ = work_.filePath("260406Mo Ostermontag");
        QDir().mkpath(folder_ + "/Teil 2");
        for (const char* name : {"01 Eingang.wav", "02 Predigt.wav", "Teil 2/03 Lied.wav"}) {
            QVERIFY(QFile(folder_ + "/" + name).open(QIODevice::WriteOnly));
        }
    }

    void cleanup() { gui::apply_appearance("Dark"); }

    void readable_data() {
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<QString>("screen");
        const QStringList screens{
            "main window idle",       "main window mid-run", "metadata dialog",
            "settings Allgemein",     "settings Audio",      "settings Metadaten",
            "settings Export-Ordner", "summary box",         "error box"};
        for (const QString appearance : {"Dark", "Light"}) {
            for (const QString& screen : screens) {
                QTest::addRow("%s, %s", qPrintable(appearance), qPrintable(screen))
                    << appearance << screen;
            }
        }
    }

    // The window starts dark, as stored by default, and is switched while open, so every
    // screen also shows that a switch reaches what was built before it.
    void readable() {
        QFETCH(QString, appearance);
        QFETCH(QString, screen);
        auto [dialogs, app] = test::make_window();
        dialogs->folders.enqueue(folder_);
        app->_pick_folder();
        app->resize(900, 700);
        rendered(*app);
        gui::apply_appearance(appearance);
        Findings findings;

        if (screen.startsWith("main window")) {
            if (screen.endsWith("mid-run")) {
                app->_file_prog(0, 100);
                app->_file_prog(1, 42);
                test::rows(*app)->set_status(2, "Fehler", &config::Palette::error);
                app->_set_status("Konvertierung …", &config::Palette::warn);
                app->set_total_progress(0.5);
                test::widget<QLabel>(*app, "progress_text")->setText("1 / 3");
            }
            const QImage shot = rendered(*app);
            check_widgets(app.get(), shot, findings);
            check_rows(*app, shot, findings);
            if (screen.endsWith("mid-run")) {
                check_total_bar(*app, shot, findings);
            }
        } else if (screen == "metadata dialog") {
            const icons::IconSet icons;
            gui::MetadataDialog dialog(app.get(), icons, *dialogs,
                                       {.artist = "Gemeinde",
                                        .album = "Ostermontag 2026",
                                        .type = "Gottesdienst",
                                        .event = "Ostermontag",
                                        .date_part = "260406Mo"},
                                       true, app->settings(), {});
            check_widgets(&dialog, rendered(dialog), findings);
        } else if (screen.startsWith("settings ")) {
            const icons::IconSet icons;
            gui::SettingsWindow dialog(app.get(), icons, app->settings(), *dialogs);
            auto* tabs = dialog.findChild<QTabWidget*>("tabs");
            for (int i = 0; i < tabs->count(); ++i) {
                if (screen == "settings " + tabs->tabText(i)) {
                    tabs->setCurrentIndex(i);
                }
            }
            check_widgets(&dialog, rendered(dialog), findings);
        } else {
            const bool summary = screen == "summary box";
            const std::unique_ptr<QMessageBox> box = gui::make_message_box(
                app.get(), summary ? QMessageBox::Question : QMessageBox::Critical,
                summary ? "Fertig" : "Fehler",
                summary ? "Fertig: 2\nFehler: 1\n\nProgramm schließen?"
                        : "Der Ordner kann nicht angelegt werden.",
                summary ? std::optional(gui::DefaultAnswer::no) : std::nullopt);
            check_widgets(box.get(), rendered(*box), findings);
        }
        QVERIFY2(findings.empty(), qPrintable(findings.report()));
    }

    void edges_and_focus_data() {
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<QString>("screen");
        for (const QString appearance : {"Dark", "Light"}) {
            for (const QString screen : {"main window", "metadata dialog", "settings Allgemein",
                                         "settings Audio", "settings Metadaten"}) {
                QTest::addRow("%s, %s", qPrintable(appearance), qPrintable(screen))
                    << appearance << screen;
            }
        }
    }

    // Every control's edge stands 3:1 apart from the ground around it (WCAG 2.1's
    // non-text contrast); with the keyboard focus it gets a ring of 2 pixels in the accent
    // colour, just as far apart from the ground and, on a button filled with the accent,
    // from the fill by a gap of the ground.
    void edges_and_focus() {
        QFETCH(QString, appearance);
        QFETCH(QString, screen);
        auto [dialogs, app] = test::make_window();
        dialogs->folders.enqueue(folder_);
        app->_pick_folder();
        // The main window asks for the focus a moment after a pick, even while hidden; on
        // Windows that takes it from a dialog shown in the meantime.
        QTest::qWait(200);
        gui::apply_appearance(appearance);
        const icons::IconSet icons;
        std::unique_ptr<QWidget> dialog;
        if (screen == "metadata dialog") {
            dialog = std::make_unique<gui::MetadataDialog>(
                app.get(), icons, *dialogs, converter::ExportMetadata{.type = "Gottesdienst"}, true,
                app->settings(), gui::SettingsSaver{});
        } else if (screen.startsWith("settings ")) {
            auto settings =
                std::make_unique<gui::SettingsWindow>(app.get(), icons, app->settings(), *dialogs);
            auto* tabs = settings->findChild<QTabWidget*>("tabs");
            for (int i = 0; i < tabs->count(); ++i) {
                if (screen == "settings " + tabs->tabText(i)) {
                    tabs->setCurrentIndex(i);
                }
            }
            dialog = std::move(settings);
        }
        QWidget* window = dialog ? dialog.get() : app.get();
        window->show();
        QApplication::setActiveWindow(window);
        QVERIFY(QTest::qWaitForWindowActive(window));
        // The window takes the focus itself once, a moment after it is built.
        QTest::qWait(200);
        const QColor accent(config::T().accent);
        Findings findings;
        const QImage unfocused = rendered(*window);
        for (QWidget* control : visible_controls(window)) {
            const QString what = name_of(control);
            const QColor ground = pixel_beside(unfocused, window, control, -2);
            // The list's edge is the border of the box it lies in.
            QWidget* framed = control->objectName() == "scroll" ? control->parentWidget() : control;
            findings.check(what + " edge", pixel_beside(unfocused, window, framed, 0),
                           pixel_beside(unfocused, window, framed, -2), GRAPHIC_CONTRAST);

            control->setFocus(Qt::TabFocusReason);
            const QImage focused = rendered(*window);
            for (const int x : {0, 1}) {
                const QColor ring = pixel_beside(focused, window, control, x);
                if (ring != accent) {
                    findings.add(QString("%1: focus ring pixel %2 is %3, not the accent %4")
                                     .arg(what)
                                     .arg(x)
                                     .arg(ring.name(), accent.name()));
                }
            }
            findings.check(what + " focus ring", accent, ground, GRAPHIC_CONTRAST);
            if (control->property("variant") == "primary") {
                findings.check(what + " focus ring beside the fill", accent,
                               pixel_beside(focused, window, control, 2), GRAPHIC_CONTRAST);
            }
        }
        QVERIFY2(findings.empty(), qPrintable(findings.report()));
    }

    void disabled_text_data() {
        QTest::addColumn<QString>("appearance");
        QTest::newRow("Dark") << "Dark";
        QTest::newRow("Light") << "Light";
    }

    // Disabled captions stay readable: WCAG exempts them, but a user still has to read
    // what is not possible now, as during a run.
    void disabled_text() {
        QFETCH(QString, appearance);
        auto [dialogs, app] = test::make_window();
        gui::apply_appearance(appearance);
        const QList<QWidget*> controls = visible_controls(app.get());
        for (QWidget* control : controls) {
            control->setEnabled(false);
        }
        const QImage shot = rendered(*app);
        Findings findings;
        for (QWidget* control : controls) {
            if (text_of(control).trimmed().isEmpty()) {
                continue;
            }
            const QRect area(control->mapTo(app.get(), QPoint(0, 0)), control->size());
            findings.check("disabled " + name_of(control),
                           control->palette().color(QPalette::Disabled, control->foregroundRole()),
                           background_of(shot, area), TEXT_CONTRAST);
        }
        QVERIFY2(findings.empty(), qPrintable(findings.report()));
    }
};

QTEST_MAIN(TestAppearance)
#include "test_appearance.moc"
