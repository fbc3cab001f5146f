/*
 * Drives the settings dialog with scripted edits and button presses, and checks what it shows,
 * which changes it hands back, what reaches the settings file and what the main window takes over.
 * A script queued in the window's dialogs runs when the window opens the dialog; it copies what it
 * sees into locals, which the test then compares once the opening call has returned. The settings
 * file and the theme are state that outlives a single test, so both are reset around each one. A
 * file that a test starts from is written before its window is made. One test builds the dialog
 * without the main window, to catch the changes it emits on saving.
 */
#include "test_support.h"
#include "wavrel_converter/gui/app.h"
#include "wavrel_converter/gui/appearance.h"
#include "wavrel_converter/gui/settings_window.h"
#include "wavrel_converter/storage/config.h"
#include "wavrel_converter/themed_image.h"
#include "window_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>

using namespace wavrel;
using gui::App;
using test::make_window;
using test::ScriptedDialogs;
using test::Window;

// Lets a Json be held in a QVariant, which Qt needs for a type of its own that is to travel
// through test data columns or property values.
Q_DECLARE_METATYPE(wavrel::Json)

namespace {

// What a script saw of the dialog when it had done its part.
struct Outcome {
    // Stays false when the window never ran the queued script, so a test that checks it cannot
    // pass on a dialog that did not come up.
    bool opened = false;
    // Read right after the script's last step: false once a button or the close box has hidden the
    // dialog, true when the dialog refused to close or nothing asked it to.
    bool still_open = false;
};

// Opens the settings dialog of `window` and runs `script` on it while it is shown; the
// script edits fields and presses buttons as a user would.
Outcome run_settings(Window& window, const std::function<void(QDialog&)>& script) {
    Outcome outcome;
    // The lambda holds references to `outcome` and `script`, both locals of this call. That works
    // because the queued entry is used up inside _open_settings() below, before either goes out of
    // scope.
    window.dialogs->dialog_scripts.enqueue([&](QDialog& dialog) {
        outcome.opened = true;
        dialog.show();
        script(dialog);
        outcome.still_open = dialog.isVisible();
        // Hands the window the verdict an executed dialog would give: true after a save that was
        // accepted, false after cancelling, closing, or a script that left the dialog open.
        return dialog.result() == QDialog::Accepted;
    });
    window.app->_open_settings();
    return outcome;
}

// Looks a widget up by object name and type. A missing one ends the whole test program through
// qFatal, because a failed QVERIFY would merely return from the helper and the caller would go on
// with a null pointer. Renaming a widget in the dialog therefore shows up here, with the name that
// was not found.
template <typename Widget> Widget* find(QDialog& dialog, const QString& name) {
    auto* widget = dialog.findChild<Widget*>(name);
    if (!widget) {
        qFatal("the settings dialog has no widget named %s", qPrintable(name));
    }
    return widget;
}

// Replaces the whole text rather than adding to it. setText() emits textChanged but not
// textEdited, and sends no key events; the test of the Return key uses QTest::keyClick for that
// reason.
void type(QDialog& dialog, const QString& entry, const QString& text) {
    find<QLineEdit>(dialog, entry)->setText(text);
}

// Menus are chosen and read by the value they store, whatever words they show for it.
void choose(QDialog& dialog, const QString& menu, const QString& value) {
    QComboBox* combo = find<QComboBox>(dialog, menu);
    const int item = combo->findData(value);
    if (item < 0) {
        // Without this stop, setCurrentIndex(-1) would clear the selection and the test would go
        // on with an empty value.
        qFatal("menu %s does not offer %s", qPrintable(menu), qPrintable(value));
    }
    combo->setCurrentIndex(item);
}

// click() works on a button whose tab is not in front, so scripts need not switch tabs first. On a
// disabled button it does nothing, and the test then sees the missing effect.
void press(QDialog& dialog, const QString& button) {
    find<QPushButton>(dialog, button)->click();
}

// Tries an entry first and falls back to a menu, so one name list can mix both kinds. For a menu
// the result is the stored value, not the label: "CBR", where the user reads "konstant (CBR)". A
// name that belongs to neither ends the program in find().
QString shown(QDialog& dialog, const QString& name) {
    if (auto* entry = dialog.findChild<QLineEdit*>(name)) {
        return entry->text();
    }
    return find<QComboBox>(dialog, name)->currentData().toString();
}

bool ticked(QDialog& dialog, const QString& name) {
    return find<QCheckBox>(dialog, name)->isChecked();
}

// Raw bytes, for tests that demand a file left untouched down to its spacing. A file that cannot
// be opened gives the same empty result as an empty one.
QByteArray settings_file_content() {
    QFile file(config::SETTINGS_FILE());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Text that does not parse, including that of a missing file, becomes a null document. Calling
// at() on it throws, so a test that expects saved keys fails instead of comparing nothing.
Json settings_file() {
    const std::optional<Json> document = parse_json(settings_file_content());
    return document.value_or(Json());
}

// The pretty JSON form, so a failed comparison shows both documents with their key order.
QString pretty(const Json& document) {
    return QString::fromUtf8(written_json(document));
}

// A document as a user may have edited it by hand: keys the dialog does not show inside
// its three blocks, an export type without a row, a key of its own at the top level.
const char* HAND_EDITED = R"({
  "threads": 3,
  "appearance_mode": "Dark",
  "check_updates_on_start": false,
  "audio": {"output_format": "flac", "normalize": true, "bitrate": "256", "true_peak": "-2"},
  "metadata": {"artist": "Chor", "genre": "Gospel", "auto_track_number": false},
  "export_paths": {"Hochzeit": "/daten/hochzeiten", "Sonstiges": "/daten/sonstiges"},
  "last_export_dir": "/daten/gottesdienste/260406Mo Ostermontag"
})";

// Truncates, so nothing of a longer earlier file is left behind the new text. The content is
// flushed when `file` is destroyed at the end, so callers can read it back or open a window on it
// straight away.
void write_settings_file(const QByteArray& content) {
    QFile file(config::SETTINGS_FILE());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

} // namespace

// Each slot is one test, and a slot with a `_data` partner runs once per row. Tests make their own
// window, so edits in one dialog cannot leak into another test through the window.
class TestSettingsDialog : public QObject {
    Q_OBJECT

private:
    // Being a member, it exists before initTestCase() calls config::initialize() and lasts until
    // the last test is done.
    test::TemporaryHome home_;

private slots:
    void initTestCase() { config::initialize(); }

    // Runs before each test and each data row, so a test that writes no file starts from the
    // fallbacks, for example the footer "MP3  CBR 192k".
    void init() { QFile::remove(config::SETTINGS_FILE()); }

    void cleanup() {
        // Clears the folder that the unwritable-file test puts at this path, in case that test
        // stops before removing it itself. QFile::remove() in init() cannot delete a folder, and
        // for an ordinary file this call does nothing.
        QDir(config::SETTINGS_FILE()).removeRecursively();
        // The theme belongs to the whole program, not to a window. A test that chose the light one
        // would otherwise pass it on to the next.
        gui::apply_appearance("Dark");
    }

    void header_button_opens_the_dialog() {
        Window window = make_window();
        QPushButton* settings_button = nullptr;
        for (QPushButton* button : window.app->findChildren<QPushButton*>()) {
            // The settings button is recognised by having no text. Another button without text in
            // the main window would make this search ambiguous, and the last one found would win.
            if (button->text().isEmpty()) {
                settings_button = button;
            }
        }
        QVERIFY(settings_button);
        bool opened = false;
        QString title;
        QSize first, largest;
        QWidget* parent = nullptr;
        // Queues its own lambda instead of using run_settings(), since the dialog has to be opened
        // by the real button. The values are copied out and compared later, because QVERIFY and
        // QCOMPARE contain a bare return and do not compile in a lambda that returns bool.
        window.dialogs->dialog_scripts.enqueue([&](QDialog& dialog) {
            opened = true;
            title = dialog.windowTitle();
            first = dialog.size();
            largest = dialog.maximumSize();
            parent = dialog.parentWidget();
            return false;
        });
        settings_button->click();
        QVERIFY(opened);
        QCOMPARE(title, QString("Einstellungen"));
        // 560 x 580 where the screen has room; it shrinks on a small screen (the offscreen
        // screen is 800 x 600) and can be made larger.
        QCOMPARE(first.width(), 560);
        QVERIFY(first.height() <= 580);
        QVERIFY(largest.height() > 580);
        QCOMPARE(parent, static_cast<QWidget*>(window.app.get()));
    }

    void tabs_in_order_each_scrolling_without_clipping() {
        Window window = make_window();
        QStringList titles;
        int first_shown = -1;
        QStringList clipped;
        run_settings(window, [&](QDialog& dialog) {
            auto* tabs = find<QTabWidget>(dialog, "tabs");
            first_shown = tabs->currentIndex();
            for (int tab = 0; tab < tabs->count(); ++tab) {
                titles << tabs->tabText(tab);
                // Brings the page to the front before measuring it, since a page that has not been
                // shown may not have its final size.
                tabs->setCurrentIndex(tab);
                QScrollArea* area = tabs->widget(tab)->findChild<QScrollArea*>();
                QVERIFY(area);
                // The rows scroll up and down only, so they must fit the width.
                if (area->widget()->minimumSizeHint().width() > area->viewport()->width()) {
                    clipped << tabs->tabText(tab);
                }
            }
            press(dialog, "cancel");
        });
        // Comparing whole lists checks the titles, their number and their order in one step. Other
        // tests switch tabs by index, so a new order here means changing those numbers too.
        QCOMPARE(titles, (QStringList{"Allgemein", "Audio", "Metadaten", "Export-Ordner"}));
        QCOMPARE(first_shown, 0);
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(", ")));
    }

    // The Audio tab's last choice shows in the dialog's first size without scrolling.
    void overwrite_choice_shows_without_scrolling() {
        Window window = make_window();
        QRect choice, room;
        run_settings(window, [&](QDialog& dialog) {
            auto* tabs = dialog.findChild<QTabWidget*>("tabs");
            tabs->setCurrentIndex(1);
            // Lets pending layout and resize events run after the tab change. Measured before
            // that, the check box could still report its old position.
            QCoreApplication::processEvents();
            auto* area = tabs->currentWidget()->findChild<QScrollArea*>();
            QWidget* overwrite = find<QCheckBox>(dialog, "ow");
            // Both rectangles are in viewport coordinates, so contains() is true only if the whole
            // check box lies in the visible part. A box half cut off at the lower edge fails, and
            // the message then gives its bottom and the height of the view.
            choice = QRect(overwrite->mapTo(area->viewport(), QPoint(0, 0)), overwrite->size());
            room = area->viewport()->rect();
            press(dialog, "cancel");
        });
        QVERIFY2(
            room.contains(choice),
            qPrintable(QString("at %1 in a view %2 high").arg(choice.bottom()).arg(room.height())));
    }

    // Rows pair a menu's object name with the labels it must show, in order. Some labels differ
    // from the stored values: the theme menu reads "Hell" where "Light" is saved. Lists taken from
    // config follow a change there by themselves, while the literal ones have to be edited here.
    void menus_offer_their_options_data() {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QStringList>("options");
        QTest::newRow("theme") << "appearance" << QStringList{"Dunkel", "Hell", "Wie das System"};
        QTest::newRow("format") << "fmt" << QStringList{"MP3", "FLAC", "OGG", "WAV"};
        QTest::newRow("mode") << "mode" << QStringList{"konstant (CBR)", "variabel (VBR)"};
        QTest::newRow("bitrate") << "br" << config::BITRATE_OPTIONS;
        QTest::newRow("vbr quality") << "vbr" << config::VBR_QUALITY_OPTIONS;
        QTest::newRow("sample rate") << "sr" << config::SAMPLERATE_OPTIONS;
        QTest::newRow("channels") << "ch" << config::CHANNEL_OPTIONS;
        QTest::newRow("loudness") << "loudness"
                                  << QStringList{"Aus", "-16 LUFS (Sprache, online)", "-19 LUFS",
                                                 "-23 LUFS (Rundfunk, EBU R128)"};
    }

    void menus_offer_their_options() {
        QFETCH(QString, menu);
        QFETCH(QStringList, options);
        Window window = make_window();
        QStringList offered;
        run_settings(window, [&](QDialog& dialog) {
            QComboBox* combo = find<QComboBox>(dialog, menu);
            // Reads the labels with itemText(), unlike shown() and choose(), which work on the
            // stored values.
            for (int item = 0; item < combo->count(); ++item) {
                offered << combo->itemText(item);
            }
            press(dialog, "cancel");
        });
        QCOMPARE(offered, options);
    }

    void absent_keys_show_their_fallbacks() {
        // A document that lacks every key the dialog shows, and holds a broken block.
        const Json document = {{"last_export_dir", "/daten/x"}, {"audio", "kaputt"}};
        test::ScriptedDialogs dialogs;
        const icons::IconSet icons;
        // Built without the main window, so save_requested reaches just the lambda below and
        // nothing is written to disk. `icons`, `document` and `dialogs` are declared first and so
        // outlive the dialog.
        gui::SettingsWindow dialog(nullptr, icons, document, dialogs);
        Json edited;
        connect(&dialog, &gui::SettingsWindow::save_requested, &dialog,
                [&](const Json& changes) { edited = changes; });
        dialog.show();
        QMap<QString, QString> texts;
        QMap<QString, bool> ticks;
        for (const char* name : {"threads", "appearance", "fmt", "mode", "br", "vbr", "sr", "ch",
                                 "m_artist", "m_cover", "paths/Gottesdienst", "paths/Hochzeit",
                                 "paths/Weissagung", "paths/Jugend"}) {
            texts[name] = shown(dialog, name);
        }
        for (const char* name : {"auto_update", "ow", "auto_track", "auto_album"}) {
            ticks[name] = ticked(dialog, name);
        }
        // Pressed without a single edit: whatever arrives in `edited` comes from the difference
        // between the fallbacks shown and the document.
        press(dialog, "save");
        const QMap<QString, QString> fallbacks = {
            {"threads", "0"},
            {"appearance", "Dark"},
            {"fmt", "mp3"},
            {"mode", "CBR"},
            {"br", "192"},
            {"vbr", "2"},
            {"sr", "Original"},
            {"ch", "Original"},
            {"m_artist", ""},
            {"m_cover", ""},
            {"paths/Gottesdienst", "gottesdienste"},
            {"paths/Hochzeit", "hochzeiten"},
            {"paths/Weissagung", "weissagungen"},
            {"paths/Jugend", "jugend"},
        };
        QCOMPARE(texts, fallbacks);
        QCOMPARE(
            ticks,
            (QMap<QString, bool>{
                {"auto_update", true}, {"ow", true}, {"auto_track", true}, {"auto_album", true}}));
        // Every key the dialog shows differs from the document: missing, or inside a block
        // that is no object. All of them are handed back, in the dialog's order; the
        // document's own keys are not.
        const Json expected = Json::parse(R"({
          "threads": 0,
          "appearance_mode": "Dark",
          "check_updates_on_start": true,
          "audio": {"output_format": "mp3", "encoding_mode": "CBR", "bitrate": "192",
                    "vbr_quality": "2", "sample_rate": "Original", "channels": "Original",
                    "loudness_target": "aus", "overwrite_existing": true},
          "metadata": {"artist": "", "cover": "", "auto_track_number": true,
                       "auto_album_from_folder": true},
          "export_paths": {"Gottesdienst": "gottesdienste", "Hochzeit": "hochzeiten",
                           "Weissagung": "weissagungen", "Jugend": "jugend"}
        })");
        // The JSON also covers the loudness menu, which is missing from the name lists above: its
        // fallback is stored as "aus".
        QCOMPARE(pretty(edited), pretty(expected));
    }

    // Rows pair a typed text with the number that must be stored. Blanks around the number and a
    // leading sign are accepted as long as the value is not below 0, so "-0" counts as 0 while
    // "-1" belongs to the rejected texts.
    void thread_texts_saved_as_numbers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("number");
        QTest::newRow("zero means automatic") << "0" << 0;
        QTest::newRow("blanks around") << " 4 " << 4;
        QTest::newRow("plus sign") << "+2" << 2;
        QTest::newRow("minus zero") << "-0" << 0;
        QTest::newRow("many") << "64" << 64;
    }

    void thread_texts_saved_as_numbers() {
        QFETCH(QString, text);
        QFETCH(int, number);
        write_settings_file(R"({"threads": 3})"); // so that every row changes it
        Window window = make_window();
        const Outcome outcome = run_settings(window, [&](QDialog& dialog) {
            type(dialog, "threads", text);
            press(dialog, "save");
        });
        QVERIFY(!outcome.still_open);
        QVERIFY(window.dialogs->messages.isEmpty());
        const Json saved = settings_file();
        const Json& stored = saved.at("threads");
        // Checks the JSON type as well as the value: a stored string "4" would look right in the
        // dialog but is not what this key may hold.
        QVERIFY(stored.is_number_integer());
        QCOMPARE(stored.get<int>(), number);
        // The window must hold the same value as the file, so a save reaches both without a
        // restart.
        QVERIFY(window.app->settings().at("threads") == stored);
    }

    // The last row has only digits but exceeds the largest 32-bit int, 2147483647. It must be
    // refused with the same message rather than wrap round to some other number.
    void rejected_thread_texts_change_nothing_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("negative") << "-1"
                                  << "Bitte eine ganze Zahl ab 0 eingeben.";
        QTest::newRow("empty") << ""
                               << "Bitte eine ganze Zahl ab 0 eingeben.";
        QTest::newRow("fraction") << "2.5"
                                  << "Bitte eine ganze Zahl ab 0 eingeben.";
        QTest::newRow("word") << "vier"
                              << "Bitte eine ganze Zahl ab 0 eingeben.";
        QTest::newRow("sign alone") << "+"
                                    << "Bitte eine ganze Zahl ab 0 eingeben.";
        QTest::newRow("beyond any int") << "99999999999"
                                        << "Bitte eine ganze Zahl ab 0 eingeben.";
    }

    void rejected_thread_texts_change_nothing() {
        QFETCH(QString, text);
        QFETCH(QString, message);
        write_settings_file(HAND_EDITED);
        const QByteArray before = settings_file_content();
        Window window = make_window();
        const Json settings_before = window.app->settings();
        const QString footer_before = test::widget<QLabel>(*window.app, "audio")->text();
        QString threads_after, artist_after;
        const Outcome outcome = run_settings(window, [&](QDialog& dialog) {
            // These two edits are valid on their own. They are made along with the bad thread text
            // to show that a refused save stores none of the fields, not just the bad one, and
            // that the user's other input stays in the dialog.
            type(dialog, "m_artist", "Jugendchor");
            choose(dialog, "fmt", "ogg");
            type(dialog, "threads", text);
            press(dialog, "save");
            threads_after = shown(dialog, "threads");
            artist_after = shown(dialog, "m_artist");
        });
        QVERIFY(outcome.still_open);
        // Exactly one message: a second one would mean that the refusal was reported twice.
        QCOMPARE(window.dialogs->messages.size(), 1);
        QCOMPARE(window.dialogs->messages[0].kind, QString("error"));
        QCOMPARE(window.dialogs->messages[0].title, QString("Fehler"));
        QCOMPARE(window.dialogs->messages[0].text, message);
        QCOMPARE(threads_after, text);
        QCOMPARE(artist_after, QString("Jugendchor"));
        // Compares bytes, so even rewriting the file with equal content in another layout would
        // fail here.
        QCOMPARE(settings_file_content(), before);
        QCOMPARE(pretty(window.app->settings()), pretty(settings_before));
        QCOMPARE(test::widget<QLabel>(*window.app, "audio")->text(), footer_before);
    }

    // Only what the user changed is saved: keys the dialog does not show, inside its blocks
    // or beside them, stay as the file holds them.
    void saving_sets_only_the_changed_keys() {
        write_settings_file(HAND_EDITED);
        Window window = make_window();
        run_settings(window, [](QDialog& dialog) {
            type(dialog, "m_artist", "  Gemeindechor  ");
            // Clearing the entry is a change like others: "Jugend" is missing from the file's
            // export paths, and the empty text is added behind the keys already there. The blanks
            // around the artist's name are kept as typed.
            type(dialog, "paths/Jugend", "");
            press(dialog, "save");
        });
        const Json expected = Json::parse(R"({
          "threads": 3,
          "appearance_mode": "Dark",
          "check_updates_on_start": false,
          "audio": {"output_format": "flac", "normalize": true, "bitrate": "256", "true_peak": "-2"},
          "metadata": {"artist": "  Gemeindechor  ", "genre": "Gospel", "auto_track_number": false},
          "export_paths": {"Hochzeit": "/daten/hochzeiten", "Sonstiges": "/daten/sonstiges",
                           "Jugend": ""},
          "last_export_dir": "/daten/gottesdienste/260406Mo Ostermontag"
        })");
        // The expected document has no encoding_mode and no cover: values the dialog merely shows
        // for keys absent from the file must not slip into it on saving.
        QCOMPARE(pretty(settings_file()), pretty(expected));
        QCOMPARE(pretty(window.app->settings()), pretty(config::load_settings()));
    }

    // Another program saves while the dialog is open (another window, or wavrel-cli
    // recording its export folder): its keys survive the dialog's save, and the window
    // takes them over.
    void another_programs_save_survives_the_dialog() {
        // The dialog opens with "Chor" as artist, and the script leaves that field alone. If
        // saving wrote back everything the dialog shows, "Chor" would replace the name stored in
        // the meantime.
        write_settings_file(R"({"metadata": {"artist": "Chor"}})");
        Window window = make_window();
        run_settings(window, [](QDialog& dialog) {
            choose(dialog, "fmt", "flac");
            // Has to come after the dialog is open and before the save. The save must then start
            // from the file as it is at that moment, not from the document the dialog was filled
            // with.
            write_settings_file(R"({"metadata": {"artist": "Posaunenchor"},
                                    "last_export_dir": "/daten/jugend/260411Sa Freizeit"})");
            press(dialog, "save");
        });
        const Json stored = settings_file();
        QCOMPARE(json_text(stored.at("metadata"), "artist", {}), QString("Posaunenchor"));
        QCOMPARE(json_text(stored, "last_export_dir", {}),
                 QString("/daten/jugend/260411Sa Freizeit"));
        QCOMPARE(json_text(stored.at("audio"), "output_format", {}), QString("flac"));
        QCOMPARE(pretty(window.app->settings()), pretty(config::load_settings()));
        QCOMPARE(test::widget<QLabel>(*window.app, "audio")->text(), QString("FLAC  CBR 192k"));
    }

    // Each row holds a file, the menu to look at, the text it must show, and the JSON pointer of
    // the key after saving. Values outside the offered list must appear and survive, and numbers
    // turn into strings: 96000 goes in, "96000" comes out.
    void stored_values_come_back_as_text_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("where");
        QTest::newRow("bitrate not offered")
            << QByteArray(R"({"audio": {"bitrate": "200"}})") << "br"
            << "200"
            << "/audio/bitrate";
        QTest::newRow("quality stored as number")
            << QByteArray(R"({"audio": {"vbr_quality": 5}})") << "vbr"
            << "5"
            << "/audio/vbr_quality";
        QTest::newRow("number not offered")
            << QByteArray(R"({"audio": {"sample_rate": 96000}})") << "sr"
            << "96000"
            << "/audio/sample_rate";
        QTest::newRow("loudness set by hand")
            << QByteArray(R"({"audio": {"loudness_target": "-18"}})") << "loudness"
            << "-18"
            << "/audio/loudness_target";
        QTest::newRow("theme not offered")
            << QByteArray(R"({"appearance_mode": "Blau"})") << "appearance"
            << "Blau"
            << "/appearance_mode";
    }

    void stored_values_come_back_as_text() {
        QFETCH(QByteArray, file);
        QFETCH(QString, menu);
        QFETCH(QString, shown);
        QFETCH(QString, where);
        write_settings_file(file);
        Window window = make_window();
        QString shown_in_menu;
        run_settings(window, [&](QDialog& dialog) {
            // The leading :: is needed because QFETCH has declared a local named `shown`, which
            // hides the helper function.
            shown_in_menu = ::shown(dialog, menu);
            // Saves with no edit made, so a value that the menu could not represent would be lost
            // or replaced at this point.
            press(dialog, "save");
        });
        QCOMPARE(shown_in_menu, shown);
        const Json document = settings_file();
        const Json& saved = document.at(Json::json_pointer(to_utf8(where)));
        QVERIFY2(saved.is_string(), saved.dump().c_str());
        QCOMPARE(to_qstring(saved.get<std::string>()), shown);
    }

    void footer_follows_the_saved_audio_settings() {
        Window window = make_window();
        // The starting footer shows no sample rate, channels or loudness: settings left at
        // "Original" or "aus" take up no room in it.
        QCOMPARE(test::widget<QLabel>(*window.app, "audio")->text(), QString("MP3  CBR 192k"));
        run_settings(window, [](QDialog& dialog) {
            choose(dialog, "mode", "VBR");
            choose(dialog, "vbr", "0");
            choose(dialog, "sr", "48000");
            choose(dialog, "ch", "Mono");
            choose(dialog, "loudness", "-23");
            press(dialog, "save");
        });
        // With variable bitrate the quality, "Q0", takes the place of "192k", and the three
        // settings changed from their fallbacks are appended in a fixed order.
        QCOMPARE(test::widget<QLabel>(*window.app, "audio")->text(),
                 QString("MP3  VBR Q0  48000Hz  Mono  -23 LUFS"));
        QCOMPARE(json_text(settings_file().at("audio"), "loudness_target", {}), QString("-23"));
    }

    // Two ways out of the dialog that must have the same effect: the cancel button and closing the
    // window.
    void leaving_without_saving_keeps_everything_data() {
        QTest::addColumn<bool>("close_box");
        QTest::newRow("Abbrechen") << false;
        QTest::newRow("close box") << true;
    }

    void leaving_without_saving_keeps_everything() {
        QFETCH(bool, close_box);
        write_settings_file(HAND_EDITED);
        const QByteArray before = settings_file_content();
        Window window = make_window();
        const Json settings_before = window.app->settings();
        const QString footer_before = test::widget<QLabel>(*window.app, "audio")->text();
        const Outcome outcome = run_settings(window, [&](QDialog& dialog) {
            // Touches an entry on two tabs, a menu and a check box, so that each kind of field is
            // shown to be dropped.
            type(dialog, "threads", "8");
            type(dialog, "m_artist", "Jugendchor");
            choose(dialog, "fmt", "wav");
            find<QCheckBox>(dialog, "ow")->setChecked(false);
            if (close_box) {
                dialog.close();
            } else {
                press(dialog, "cancel");
            }
        });
        QVERIFY(outcome.opened);
        QVERIFY(!outcome.still_open);
        QVERIFY(window.dialogs->messages.isEmpty());
        QCOMPARE(settings_file_content(), before);
        QCOMPARE(pretty(window.app->settings()), pretty(settings_before));
        QCOMPARE(test::widget<QLabel>(*window.app, "audio")->text(), footer_before);
        // The next dialog starts from the settings again, not from the dropped edits.
        QString artist;
        run_settings(window, [&](QDialog& dialog) {
            artist = shown(dialog, "m_artist");
            press(dialog, "cancel");
        });
        QCOMPARE(artist, QString("Chor"));
    }

    void return_in_an_entry_presses_no_button() {
        Window window = make_window();
        // One answer waits in each picker queue. Opening a picker would take it, so the sizes
        // checked at the end tell whether Return pressed one of the browse buttons.
        window.dialogs->file.enqueue("/bilder/cover.png");
        window.dialogs->folders.enqueue("/export");
        const Outcome outcome = run_settings(window, [](QDialog& dialog) {
            auto* tabs = find<QTabWidget>(dialog, "tabs");
            const std::pair<int, const char*> entries[] = {
                {0, "threads"}, {2, "m_artist"}, {2, "m_cover"}, {3, "paths/Jugend"}};
            for (const auto& [tab, entry] : entries) {
                // The entry's tab is brought to the front first, so that the key goes to a visible
                // field as it would for a user. In a QDialog, Return can trigger a default or
                // auto-default button, which is what this test guards against.
                tabs->setCurrentIndex(tab);
                QTest::keyClick(find<QLineEdit>(dialog, entry), Qt::Key_Return);
            }
        });
        // The script itself presses no button, so the dialog must still be open when it ends.
        QVERIFY(outcome.still_open);
        QVERIFY(window.dialogs->messages.isEmpty());
        QCOMPARE(window.dialogs->file.size(), 1); // no picker was opened
        QCOMPARE(window.dialogs->folders.size(), 1);
        QVERIFY(!QFile::exists(config::SETTINGS_FILE()));
    }

    void theme_applies_at_once_and_outlasts_cancel() {
        write_settings_file(R"({"appearance_mode": "Dark"})");
        const QByteArray before = settings_file_content();
        Window window = make_window();
        QVERIFY(icons::is_dark_appearance());
        // Starts as true so that the check after the dialog fails if the script never got as far
        // as reading the theme.
        bool dark_after_choosing = true;
        run_settings(window, [&](QDialog& dialog) {
            // The arrow key chooses the next value, as a user does.
            QTest::keyClick(find<QComboBox>(dialog, "appearance"), Qt::Key_Down);
            QCOMPARE(shown(dialog, "appearance"), QString("Light"));
            dark_after_choosing = icons::is_dark_appearance();
            press(dialog, "cancel");
        });
        QVERIFY(!dark_after_choosing);
        QVERIFY(!icons::is_dark_appearance());
        QCOMPARE(settings_file_content(), before);
        // The window's look has changed but its settings have not: a theme tried out and cancelled
        // is not written to either place.
        QCOMPARE(json_text(window.app->settings(), "appearance_mode", {}), QString("Dark"));

        // Chosen again and saved, the choice is stored too.
        run_settings(window, [&](QDialog& dialog) {
            // One step down gives "Light" only if this second dialog starts from the stored "Dark"
            // again. Starting from the theme now on screen, the step would land on the third
            // choice and the last check would fail.
            QTest::keyClick(find<QComboBox>(dialog, "appearance"), Qt::Key_Down);
            press(dialog, "save");
        });
        QVERIFY(!icons::is_dark_appearance());
        QCOMPARE(json_text(settings_file(), "appearance_mode", {}), QString("Light"));
    }

    void pickers_fill_their_own_entry() {
        Window window = make_window();
        // Answers for the pickers, one for each queue. The presses below take them in turn.
        window.dialogs->file.enqueue("/bilder/cover.png");
        window.dialogs->folders.enqueue("/export/hochzeiten");
        QMap<QString, QString> after;
        run_settings(window, [&](QDialog& dialog) {
            press(dialog, "m_cover_browse");
            press(dialog, "browse/Hochzeit");
            // Both queues are empty now: the pickers are cancelled.
            press(dialog, "m_cover_browse");
            press(dialog, "browse/Jugend");
            for (const char* name : {"m_cover", "paths/Gottesdienst", "paths/Hochzeit",
                                     "paths/Weissagung", "paths/Jugend"}) {
                after[name] = shown(dialog, name);
            }
            press(dialog, "save");
        });
        // Names all five entries, so a path written into the wrong one shows up, as does a
        // cancelled picker that cleared or changed its entry.
        QCOMPARE(after, (QMap<QString, QString>{{"m_cover", "/bilder/cover.png"},
                                                {"paths/Gottesdienst", "gottesdienste"},
                                                {"paths/Hochzeit", "/export/hochzeiten"},
                                                {"paths/Weissagung", "weissagungen"},
                                                {"paths/Jugend", "jugend"}}));
        const Json stored = settings_file();
        QCOMPARE(json_text(stored.at("metadata"), "cover", {}), QString("/bilder/cover.png"));
        QCOMPARE(json_text(stored.at("export_paths"), "Hochzeit", {}),
                 QString("/export/hochzeiten"));
    }

    void unwritable_settings_file_keeps_the_dialog_open() {
        // A folder in the place of settings.json cannot be replaced by a file.
        QVERIFY(QDir().mkpath(config::SETTINGS_FILE()));
        Window window = make_window();
        const Json settings_before = window.app->settings();
        bool open_after_failure = false;
        QString artist_after_failure, footer_after_failure;
        Json settings_after_failure;
        // The script saves twice within one dialog: first against the folder, then after removing
        // it. What the first attempt left behind is copied between the two, since the second
        // changes the settings and the footer.
        const Outcome retry = run_settings(window, [&](QDialog& dialog) {
            type(dialog, "m_artist", "Jugendchor");
            choose(dialog, "fmt", "flac");
            press(dialog, "save");
            open_after_failure = dialog.isVisible();
            artist_after_failure = shown(dialog, "m_artist");
            settings_after_failure = window.app->settings();
            footer_after_failure = test::widget<QLabel>(*window.app, "audio")->text();
            QDir(config::SETTINGS_FILE()).removeRecursively();
            press(dialog, "save");
        });
        QVERIFY(open_after_failure);
        QCOMPARE(artist_after_failure, QString("Jugendchor"));
        QCOMPARE(pretty(settings_after_failure), pretty(settings_before));
        QCOMPARE(footer_after_failure, QString("MP3  CBR 192k"));
        // The single message belongs to the first attempt; the successful second one must add
        // none.
        QCOMPARE(window.dialogs->messages.size(), 1);
        const ScriptedDialogs::Message& message = window.dialogs->messages[0];
        QCOMPARE(message.kind, QString("error"));
        QCOMPARE(message.title, QString("Fehler"));
        const QString file = QDir::toNativeSeparators(config::SETTINGS_FILE());
        // The path is escaped because its dots, and the backslashes on Windows, have a meaning in
        // a pattern. The closing \S demands that some reason follows the colon.
        QVERIFY2(message.text.contains(QRegularExpression(QRegularExpression::escape(file) +
                                                          " konnte nicht gespeichert werden: \\S")),
                 qPrintable(message.text));
        // Pressed again once the folder is gone, " Speichern" saves and closes.
        QVERIFY(!retry.still_open);
        QCOMPARE(json_text(settings_file().at("metadata"), "artist", {}), QString("Jugendchor"));
        QCOMPARE(test::widget<QLabel>(*window.app, "audio")->text(), QString("FLAC  CBR 192k"));
    }
};

// The application object comes first because widgets need one, and the test object is destroyed
// before it. qExec() returns the number of failed tests, so the exit code is 0 only when none
// failed.
int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    TestSettingsDialog test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_settings_dialog.moc"
