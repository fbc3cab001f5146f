#include "wavrel_converter/common/error.h"
#include "wavrel_converter/icons.h"
#include "wavrel_converter/icons_detail.h"

#include <QApplication>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QTest>

using namespace wavrel;
using namespace wavrel::icons;

namespace {

using DrawIcon = QImage (*)(const QString& colour, int s);

// One icon of the set: how it is drawn, where the set keeps it and its colour in the light
// and the dark appearance.
struct IconCase {
    DrawIcon draw;
    ThemedImage IconSet::*member;
    QColor light;
    QColor dark;
};

const QColor DARK_GREY("#3f3f46");
const QColor LIGHT_GREY("#e2e8f0");
const QColor GREEN("#34d399");
const QColor RED("#f87171");

const QList<std::pair<const char*, IconCase>>& icon_cases() {
    static const QList<std::pair<const char*, IconCase>> cases{
        {"folder", {icon_folder, &IconSet::folder, DARK_GREY, LIGHT_GREY}},
        {"file_add", {icon_file_add, &IconSet::file_add, DARK_GREY, LIGHT_GREY}},
        {"play", {icon_play, &IconSet::play, DARK_GREY, LIGHT_GREY}},
        {"settings", {icon_settings, &IconSet::settings, DARK_GREY, LIGHT_GREY}},
        {"refresh", {icon_refresh, &IconSet::refresh, DARK_GREY, LIGHT_GREY}},
        {"save", {icon_save, &IconSet::save, DARK_GREY, LIGHT_GREY}},
        {"browse", {icon_browse, &IconSet::browse, DARK_GREY, LIGHT_GREY}},
        {"check", {icon_check, &IconSet::check, GREEN, GREEN}},
        {"cross", {icon_cross, &IconSet::cross, RED, RED}},
        {"music", {icon_music, &IconSet::music, DARK_GREY, LIGHT_GREY}},
        {"info", {icon_info, &IconSet::info, DARK_GREY, LIGHT_GREY}},
        {"download", {icon_download, &IconSet::download, DARK_GREY, LIGHT_GREY}},
        {"history", {icon_history, &IconSet::history, DARK_GREY, LIGHT_GREY}},
    };
    return cases;
}

// Where an icon leaves marks, and how strongly.
struct Coverage {
    int visible = 0; // pixels with any alpha
    int solid = 0;   // pixels at least three quarters covered
    QRect bounds;    // the smallest rectangle holding every visible pixel
    QString foreign; // the first visible pixel that is not the icon's colour, described
};

// An antialiased edge is the colour at partial alpha, so each premultiplied channel must be
// the colour's channel scaled by the pixel's alpha, give or take the blending's rounding.
bool is_colour_at_some_alpha(QRgb premultiplied, const QColor& colour) {
    const int alpha = qAlpha(premultiplied);
    const auto matches = [alpha](int channel, int expected) {
        return std::abs(channel - (expected * alpha + 127) / 255) <= 2;
    };
    return matches(qRed(premultiplied), colour.red()) &&
           matches(qGreen(premultiplied), colour.green()) &&
           matches(qBlue(premultiplied), colour.blue());
}

Coverage coverage(const QImage& drawing, const QColor& colour, QRect area = {}) {
    const QImage image = drawing.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (area.isNull()) {
        area = image.rect();
    }
    Coverage result;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) == 0) {
                continue;
            }
            ++result.visible;
            result.solid += qAlpha(pixel) >= 192 ? 1 : 0;
            result.bounds |= QRect(x, y, 1, 1);
            if (result.foreign.isEmpty() && !is_colour_at_some_alpha(pixel, colour)) {
                result.foreign = QStringLiteral("pixel (%1, %2) is %3, alpha %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(QColor(qUnpremultiply(pixel)).name())
                                     .arg(qAlpha(pixel));
            }
        }
    }
    return result;
}

bool shows_colour(const QImage& image, const QColor& colour) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            if (argb.pixel(x, y) == colour.rgba()) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

Q_DECLARE_METATYPE(IconCase)

class TestIcons : public QObject {
    Q_OBJECT

private:
    QPalette initial_palette_;

    // Switches the appearance the way the window does: through the application palette.
    void set_appearance(bool dark) {
        QPalette palette = initial_palette_;
        palette.setColor(QPalette::Window, dark ? QColor("#000000") : QColor("#f0f0f0"));
        QApplication::setPalette(palette);
    }

    static void add_icon_rows(const QList<int>& sizes) {
        QTest::addColumn<IconCase>("icon");
        QTest::addColumn<int>("s");
        for (const auto& [name, icon] : icon_cases()) {
            for (int s : sizes) {
                QTest::addRow("%s at %d", name, s) << icon << s;
            }
        }
    }

private slots:
    void initTestCase() { initial_palette_ = QApplication::palette(); }
    void cleanup() { QApplication::setPalette(initial_palette_); }

    void hex_to_rgba_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("alpha");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("light grey") << "#e2e8f0" << 255 << QColor(226, 232, 240, 255);
        QTest::newRow("dark grey") << "#3f3f46" << 255 << QColor(63, 63, 70, 255);
        QTest::newRow("without #") << "e2e8f0" << 255 << QColor(226, 232, 240, 255);
        QTest::newRow("every leading # dropped") << "###e2e8f0" << 255 << QColor(226, 232, 240);
        QTest::newRow("upper case") << "#E2E8F0" << 255 << QColor(226, 232, 240);
        QTest::newRow("after six digits ignored") << "#e2e8f000zz" << 255 << QColor(226, 232, 240);
        QTest::newRow("bytes 00 and ff") << "#00ff00" << 255 << QColor(0, 255, 0);
        QTest::newRow("alpha passed on") << "#34d399" << 128 << QColor(52, 211, 153, 128);
    }
    void hex_to_rgba() {
        QFETCH(QString, text);
        QFETCH(int, alpha);
        QFETCH(QColor, expected);
        QCOMPARE(_hex_to_rgba(text, alpha), expected);
    }

    void hex_to_rgba_rejects_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("only #") << "##";
        QTest::newRow("third piece missing") << "#e2e8";
        QTest::newRow("not a hex digit") << "#e2e8g0";
        QTest::newRow("sign") << "#+2e8f0";
        QTest::newRow("blank") << "#e2 8f0";
        QTest::newRow("leading blank") << " #e2e8f0";
    }
    void hex_to_rgba_rejects() {
        QFETCH(QString, text);
        QVERIFY_THROWS_EXCEPTION(Error, _hex_to_rgba(text));
    }

    void line_widths_data() {
        QTest::addColumn<int>("s");
        QTest::addColumn<int>("thin");
        QTest::addColumn<int>("thick");
        QTest::newRow("12, the lower bounds") << 12 << 1 << 2;
        QTest::newRow("18") << 18 << 1 << 2;
        QTest::newRow("24") << 24 << 1 << 2;
        QTest::newRow("32") << 32 << 2 << 3;
        QTest::newRow("40") << 40 << 3 << 4;
    }
    // The widths, and a thin line drawn with them: the download icon's base line, which
    // must cover exactly `thin` whole pixel rows, without blurred neighbours.
    void line_widths() {
        QFETCH(int, s);
        QFETCH(int, thin);
        QFETCH(int, thick);
        QCOMPARE(_thin_width(s), thin);
        QCOMPARE(_thick_width(s), thick);

        const QRect column_below_arrow(s / 4, s * 3 / 4, 1, s - s * 3 / 4);
        const Coverage base =
            coverage(icon_download(LIGHT_GREY.name(), s), LIGHT_GREY, column_below_arrow);
        QCOMPARE(base.visible, thin);
        QCOMPARE(base.solid, thin);
    }

    void icon_drawing_data() { add_icon_rows({18, 32}); }
    // Every icon at its size, transparent around a clear mark in its colour only, filling
    // much of its square and sitting near the middle.
    void icon_drawing() {
        QFETCH(IconCase, icon);
        QFETCH(int, s);
        const QImage image = icon.draw(icon.dark.name(), s);
        QCOMPARE(image.size(), QSize(s, s));
        QVERIFY(image.hasAlphaChannel());

        const Coverage marks = coverage(image, icon.dark);
        QVERIFY2(marks.foreign.isEmpty(), qPrintable(marks.foreign));
        QVERIFY2(marks.solid >= s / 2, qPrintable(QString::number(marks.solid)));
        QVERIFY(marks.visible < s * s * 3 / 4);
        QVERIFY(marks.bounds.width() >= s * 0.45);
        QVERIFY(marks.bounds.height() >= s * 0.45);
        const QPointF off_centre = QRectF(marks.bounds).center() - QPointF(s / 2.0, s / 2.0);
        QVERIFY2(std::abs(off_centre.x()) <= s * 0.15 && std::abs(off_centre.y()) <= s * 0.15,
                 qPrintable(QStringLiteral("bounds %1,%2 %3x%4")
                                .arg(marks.bounds.x())
                                .arg(marks.bounds.y())
                                .arg(marks.bounds.width())
                                .arg(marks.bounds.height())));
    }

    // The arrowhead on the refresh arc reads as a head at the window's 18 pixels: a solid
    // patch at the arc's upper end, where the one-pixel arc alone leaves only a few pixels.
    void refresh_arrowhead_visible_at_18_px() {
        const QImage image = icon_refresh(DARK_GREY.name(), 18);
        const Coverage head = coverage(image, DARK_GREY, QRect(11, 1, 7, 9));
        QVERIFY2(head.solid >= 12, qPrintable(QString::number(head.solid)));
    }

    void icon_set_data() { add_icon_rows({18}); }
    // The set as the window makes it: each icon drawn at 18 pixels for 18 x 18 logical units,
    // in the appearance's colour; check and cross identical in both appearances.
    void icon_set() {
        QFETCH(IconCase, icon);
        QFETCH(int, s);
        const IconSet set(QSize(s, s));
        const ThemedImage& themed = set.*icon.member;

        QCOMPARE(themed.size(), QSize(s, s));
        QCOMPARE(themed.icon().actualSize(QSize(64, 64)), QSize(s, s));
        for (const auto& [drawing, colour] :
             {std::pair{themed.light(), icon.light}, std::pair{themed.dark(), icon.dark}}) {
            QCOMPARE(drawing.size(), QSize(s, s));
            const Coverage marks = coverage(drawing, colour);
            QVERIFY2(marks.foreign.isEmpty(), qPrintable(marks.foreign));
            QVERIFY(marks.solid > 0);
        }
        QCOMPARE(themed.light() == themed.dark(), icon.light == icon.dark);
    }

    void without_dark_drawing_light_serves_both() {
        const QImage light = icon_play(DARK_GREY.name(), 18);
        const ThemedImage themed = make_icon_image(light);
        QCOMPARE(themed.size(), QSize(20, 20));
        QCOMPARE(themed.dark(), light);
        set_appearance(true);
        QCOMPARE(themed.icon().pixmap(18, 18).toImage().convertToFormat(light.format()), light);
    }

    // An icon handed out before the switch shows the drawing of the appearance in force.
    void icon_follows_appearance() {
        const ThemedImage themed = make_icon_image(icon_play(DARK_GREY.name(), 18),
                                                   icon_play(LIGHT_GREY.name(), 18), {18, 18});
        const QIcon icon = themed.icon();
        const auto shown = [&icon, &themed] {
            return icon.pixmap(themed.size()).toImage().convertToFormat(themed.light().format());
        };
        set_appearance(false);
        QVERIFY(!is_dark_appearance());
        QCOMPARE(shown(), themed.light());
        set_appearance(true);
        QVERIFY(is_dark_appearance());
        QCOMPARE(shown(), themed.dark());
        set_appearance(false);
        QCOMPARE(shown(), themed.light());
    }

    // A button in a window styled by one style sheet, as the program's window is, repaints
    // with the other drawing once the appearance changes. Its palette comes from the style
    // sheet and does not change, so Qt alone would not repaint it. The screen's own picture
    // is read, not a fresh rendering.
    void button_follows_appearance() {
        set_appearance(false);
        const IconSet set;
        QWidget window;
        window.setStyleSheet(QStringLiteral("* { background: #808080; color: #ffffff; }"));
        auto* button = new QPushButton(QStringLiteral(" Konvertieren"), &window);
        button->setIcon(set.play.icon());
        button->setIconSize(set.play.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto on_screen = [&window] {
            QCoreApplication::processEvents();
            return window.screen()->grabWindow(window.winId()).toImage();
        };
        const QImage before = on_screen();
        QVERIFY(shows_colour(before, DARK_GREY));
        QVERIFY(!shows_colour(before, LIGHT_GREY));

        set_appearance(true);
        const QImage after = on_screen();
        QVERIFY(shows_colour(after, LIGHT_GREY));
        QVERIFY(!shows_colour(after, DARK_GREY));
    }
};

QTEST_MAIN(TestIcons)
#include "test_icons.moc"
