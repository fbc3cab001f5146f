// The window and its dialogs on the screen the test is given: CTest runs this program on an
// offscreen screen of 800 x 600 and on one of 1280 x 900 scaled twice (tests/screens), where
// only 640 x 450 logical pixels are free. Nothing may start larger than the free area, and
// every button must lie inside its window at the first size.
#include "system/test_system.h"
#include "test_support.h"
#include "wavrel_converter/gui/app.h"
#include "wavrel_converter/gui/metadata_dialog.h"
#include "wavrel_converter/gui/settings_window.h"
#include "wavrel_converter/storage/config.h"
#include "window_fixture.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>

using namespace wavrel;

namespace {

QSize free_area() {
    return QGuiApplication::primaryScreen()->availableGeometry().size();
}

QString describe(const QSize& size) {
    return QString("%1 x %2").arg(size.width()).arg(size.height());
}

// Every visible button of `window` that its window's rectangle does not hold in full.
QStringList buttons_out_of_reach(QWidget& window) {
    QStringList outside;
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        if (!button->isVisibleTo(&window)) {
            continue;
        }
        const QRect area(button->mapTo(&window, QPoint(0, 0)), button->size());
        if (!window.rect().contains(area)) {
            outside << QString("\"%1\" (%2)").arg(button->text().trimmed(), button->objectName());
        }
    }
    return outside;
}

void check_fits(QWidget& window) {
    const QSize room = free_area();
    QVERIFY2(room.expandedTo(window.size()) == room,
             qPrintable(describe(window.size()) + " on a free area of " + describe(room)));
    QVERIFY2(room.expandedTo(window.minimumSize()) == room,
             qPrintable("minimum " + describe(window.minimumSize())));
    // What the layout needs must fit in the minimum size, or it is cut off there.
    QVERIFY2(window.minimumSize().expandedTo(window.minimumSizeHint()) == window.minimumSize(),
             qPrintable("the layout needs " + describe(window.minimumSizeHint())));
    window.show();
    QCoreApplication::processEvents();
    const QStringList outside = buttons_out_of_reach(window);
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join(", ")));
}

} // namespace

class TestScreenFit : public QObject {
    Q_OBJECT

private:
    test::TemporaryHome home_;

private slots:
    void initTestCase() {
        if (const QString reason = test::system::fake_screens_missing_reason(); !reason.isEmpty()) {
            QSKIP(qPrintable(reason));
        }
        config::initialize();
        qInfo("free area %s", qPrintable(describe(free_area())));
    }

    void main_window_data() {
        QTest::addColumn<bool>("running");
        QTest::newRow("idle") << false;
        // " Abbrechen" joins the toolbar.
        QTest::newRow("running") << true;
    }

    void main_window() {
        QFETCH(bool, running);
        auto [dialogs, app] = test::make_window({}, test::batch_until_stopped);
        if (running) {
            test::start_run(*app);
            QTRY_VERIFY(app->is_converting());
        }
        check_fits(*app);
        dialogs->answers.enqueue(true);
    }

    void settings_dialog() {
        auto [dialogs, app] = test::make_window();
        const icons::IconSet icons;
        gui::SettingsWindow dialog(app.get(), icons, app->settings(), *dialogs);
        check_fits(dialog);
    }

    void metadata_dialog() {
        auto [dialogs, app] = test::make_window();
        const icons::IconSet icons;
        gui::MetadataDialog dialog(app.get(), icons, *dialogs,
                                   {.artist = "Gemeinde", .type = "Gottesdienst"}, true,
                                   app->settings(), {});
        check_fits(dialog);
    }
};

QTEST_MAIN(TestScreenFit)
#include "test_screen_fit.moc"
