/*
 * Drives the converter's main window and its dialogs with keys, drops and scripted answers, and
 * checks what they show, open and store. A typical test makes a window, queues the answers of
 * pickers and message boxes in ScriptedDialogs before the step that asks for them, and reads the
 * outcome from widgets found by object name, the list model or the recorded messages. The tests
 * share one temporary home, so cleanup removes the settings files between them, and
 * config::initialize runs before the first window. The same program also serves as its own child
 * process: with --identity-child it checks the title and version of one window instead of running
 * the tests.
 */
#include "system/test_system.h"
#include "test_support.h"
#include "wavrel_converter/gui/app.h"
#include "wavrel_converter/gui/dialogs.h"
#include "wavrel_converter/gui/history_dialog.h"
#include "wavrel_converter/gui/metadata_dialog.h"
#include "wavrel_converter/gui/qt_translations.h"
#include "wavrel_converter/gui/settings_window.h"
#include "wavrel_converter/gui/summary_dialog.h"
#include "wavrel_converter/storage/config.h"
#include "window_fixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace wavrel;
using gui::App;
using test::make_window;
using test::ScriptedDialogs;

// Makes Json known to Qt's meta types, for the Json column of audio_summary_data.
Q_DECLARE_METATYPE(wavrel::Json)

namespace {

// The footer's status line.
QLabel* status_line(const App& app) {
    return test::widget<QLabel>(app, "status");
}

// Replaces the whole file, so a second call stands for another program's save. A failing QVERIFY
// leaves just this helper, and the calling test goes on.
void write_settings(const QByteArray& content) {
    QFile file(config::SETTINGS_FILE());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

// A missing file and an empty one give the same answer.
QByteArray read_settings() {
    QFile file(config::SETTINGS_FILE());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A file that begins as a WAV file does, which is all the list looks at.
void touch(const QString& path, const QByteArray& content = QByteArray("RIFF\0\0\0\0WAVE", 12)) {
    // Makes the missing folders first, so that callers can name files in sub-folders directly. The
    // default content carries its length of 12 because a plain C string would end at the first NUL
    // byte.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

// Gives the rows in the order of the list, so comparing the result checks the sorting as well as
// the content.
QStringList shown_rows(const App& app) {
    QStringList shown;
    for (int row = 0; row < test::rows(app)->rowCount(); ++row) {
        shown << test::rows(app)->index(row).data().toString();
    }
    return shown;
}

// Drags the paths onto the window and drops them there, as a file manager does; answers
// whether the window took the drag.
bool drop_onto(App& app, const QStringList& paths) {
    // The events keep a pointer to the data, which must therefore outlive both of them.
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& path : paths) {
        urls << QUrl::fromLocalFile(path);
    }
    mime.setUrls(urls);
    const QPoint centre = app.rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&app, &enter);
    QDropEvent drop(QPointF(centre), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&app, &drop);
    // The drop is sent even when the enter event was refused, so a test can check that the list
    // stays as it is in that case too.
    return enter.isAccepted() && drop.isAccepted();
}

// Selects the rows of the file list and presses Delete in it.
void delete_rows(App& app, const QList<int>& rows) {
    auto* list = test::widget<QListView>(app, "scroll");
    // A selection left from before would be deleted along with the given rows.
    list->selectionModel()->clear();
    for (const int row : rows) {
        list->selectionModel()->select(test::rows(app)->index(row), QItemSelectionModel::Select);
    }
    // The key works only in an active window with the focus in the list, so the helper sees to
    // both itself and callers need not show the window.
    app.show();
    app.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&app));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Delete);
}

QString header_version_label(const App& app) {
    // Takes the first label whose text begins with a small v, and answers an empty string if there
    // is none.
    for (QLabel* label : app.findChildren<QLabel*>()) {
        if (label->text().startsWith('v')) {
            return label->text();
        }
    }
    return {};
}

// Run by the test in a copy of this program that has a config.json beside it: the name
// changes the title only, the version the title and the header.
int check_identity_from_config_json() {
    auto [dialogs, app] = make_window();
    const QList<QLabel*> labels = app->findChildren<QLabel*>();
    const bool name_label_kept = std::any_of(labels.begin(), labels.end(), [](QLabel* label) {
        return label->text() == "wavrel Converter";
    });
    // title_follows_config_json prints this line when the exit code is not 0.
    QTextStream(stdout) << app->windowTitle() << "|" << header_version_label(*app) << "|"
                        << name_label_kept << "\n";
    // The version "3.1.4" from config.json appears with a capital V in the title and a small v in
    // the header.
    return app->windowTitle() == "Gemeinde Konverter V3.1.4" &&
                   header_version_label(*app) == "v3.1.4" && name_label_kept
               ? 0
               : 1;
}

// Shows the window as the one in front, so that its shortcuts and the focus work.
void show_active(QWidget& window) {
    window.show();
    QApplication::setActiveWindow(&window);
    if (!QTest::qWaitForWindowActive(&window)) {
        // A failed QVERIFY would return from this helper alone, and the test would go on pressing
        // keys in a window without focus; qFatal ends the run instead.
        qFatal("the window did not become active");
    }
}

// What the window opened, in order: pickers, message boxes and its own dialogs (answered
// with "Abbrechen" and recorded by their titles).
QStringList opened(const test::ScriptedDialogs& dialogs, const QStringList& dialog_titles) {
    // The result is grouped by kind, not by time: the window's own dialogs, then a file picker,
    // folder pickers and message boxes.
    QStringList seen = dialog_titles;
    // Both pickers record a start folder, but only the folder picker records a title. One folder
    // pick gives 1 and 1 and adds nothing here; one file pick gives 1 and 0 and adds
    // "Dateiauswahl". Several file picks still add a single entry.
    if (dialogs.start_folders.size() > dialogs.folder_titles.size()) {
        seen << "Dateiauswahl";
    }
    seen << dialogs.folder_titles;
    for (const auto& message : dialogs.messages) {
        seen << message.title;
    }
    return seen;
}

// Lists one WAV file in the window, so that " Konvertieren" is available, and forgets the
// folder pick that did it.
void list_one_file(gui::App& app, test::ScriptedDialogs& dialogs, const QTemporaryDir& folder) {
    touch(folder.filePath("a.wav"));
    dialogs.folders.enqueue(folder.path());
    app._pick_folder();
    // Without this the pick made here would show up in what opened() reports for the test itself.
    dialogs.start_folders.clear();
    dialogs.folder_titles.clear();
}

// Records the title of each of the window's own dialogs and cancels it.
void record_dialogs(test::ScriptedDialogs& dialogs, QStringList& titles, int count) {
    for (int i = 0; i < count; ++i) {
        // One script answers one dialog, so `count` must cover the dialogs a test opens. The
        // script writes through a reference, and the list of titles must outlive it.
        dialogs.dialog_scripts.enqueue([&titles](QDialog& dialog) {
            titles << dialog.windowTitle();
            return false;
        });
    }
}

// A shown window with one listed file, whose next own dialog is recorded by its title.
struct ReadyToConvert {
    test::Window window = make_window();
    QTemporaryDir folder;
    // The queued script refers to this list, so an object of this type must stay where it was made
    // and not be copied or moved.
    QStringList titles;

    ReadyToConvert() {
        list_one_file(*window.app, *window.dialogs, folder);
        // Queued before any key is pressed, because the script has to be there when the dialog
        // opens.
        record_dialogs(*window.dialogs, titles, 1);
        show_active(*window.app);
    }
};

// Buttons that show no caption, and inputs, without the name a screen reader says for
// them, found in every widget of `window`; a new one added without a name fails.
QStringList unnamed_controls(QWidget& window) {
    QStringList unnamed;
    // The program's own buttons and inputs of this window; Qt's parts (a tab bar's arrows,
    // a menu's popup list) and other windows are left out.
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        // A caption of blanks counts as none. Such a button needs both a tooltip for the eye and
        // an accessible name; lacking either one gets it reported.
        if (button->window() == &window && button->text().trimmed().isEmpty() &&
            (button->toolTip().isEmpty() || button->accessibleName().isEmpty())) {
            unnamed << "button " + button->objectName();
        }
    }
    for (QWidget* input : window.findChildren<QWidget*>()) {
        // The casts pick out line edits, combo boxes and list views, including classes derived
        // from them.
        const bool is_input = qobject_cast<QLineEdit*>(input) || qobject_cast<QComboBox*>(input) ||
                              qobject_cast<QListView*>(input);
        if (is_input && input->window() == &window && input->accessibleName().isEmpty()) {
            unnamed << QString("%1 %2").arg(input->metaObject()->className(), input->objectName());
        }
    }
    // A label that names an input says the same as the input's accessible name.
    for (QLabel* label : window.findChildren<QLabel*>()) {
        // A mismatch is reported even when the input has a name: with the label "Titel" and the
        // accessible name "Name", the two would tell users different things.
        if (label->buddy() && label->buddy()->accessibleName() != label->text()) {
            unnamed << QString("%1 named \"%2\", its label says \"%3\"")
                           .arg(label->buddy()->objectName(), label->buddy()->accessibleName(),
                                label->text());
        }
    }
    return unnamed;
}

} // namespace

// QTest runs the private slots in the order they stand here. A slot whose name ends in _data fills
// the table for the slot of the same name, which then runs once per row, with cleanup after each
// row.
class TestApp : public QObject {
    Q_OBJECT

private:
    // Made with the test object, and so before initTestCase calls config::initialize; the child
    // branch in main keeps the same order.
    test::TemporaryHome home_;
    // Shared by the tests and not emptied by cleanup: a test that picks a folder in here also
    // lists what an earlier one left in it, so new tests should take a folder name of their own.
    QTemporaryDir tree_;

private slots:
    void initTestCase() { config::initialize(); }

    // Each test starts from the defaults, also after a failure half-way.
    void cleanup() {
        const QDir config_dir(config::CONFIG_DIR());
        // The pattern also takes the copies moved aside as settings.json.unlesbar-*, which
        // unreadable_settings_are_moved_aside_and_told expects to find exactly once in each of its
        // rows.
        for (const QString& name : config_dir.entryList({"settings.json*"}, QDir::Files)) {
            QFile::remove(config_dir.filePath(name));
        }
    }

    void title_and_header_from_identity() {
        auto [dialogs, app] = make_window();
        // These are the values without a config.json beside the program; title_follows_config_json
        // checks the other case.
        QCOMPARE(app->windowTitle(), QString("wavrel Converter V2.0.0"));
        QCOMPARE(header_version_label(*app), QString("v2.0.0"));
    }

    void title_follows_config_json() {
        // The identity is fixed once per process, so a copy of this program runs with a
        // config.json beside it.
        QTemporaryDir bin;
        // The copy has a folder to itself, so the config.json written there does not reach the
        // test program that is running now.
        const QString copy = bin.filePath("test_app");
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
        QFile config_json(bin.filePath("config.json"));
        QVERIFY(config_json.open(QIODevice::WriteOnly));
        config_json.write(R"({"app_name": "Gemeinde Konverter", "app_version": "3.1.4"})");
        // Closing writes the buffered text to disk, where the child must find it when it starts.
        config_json.close();
        QProcess child;
        // main sees the argument and calls check_identity_from_config_json instead of running the
        // tests.
        child.start(copy, {"--identity-child"});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        // The child's own line with the title, the version and the label check becomes the failure
        // message.
        QVERIFY2(child.exitCode() == 0, child.readAllStandardOutput().constData());
    }

    void status_reports_ffmpeg_ready() {
        auto [dialogs, app] = make_window();
        // Must be read before anything runs the event loop: the outcome of the search for FFmpeg
        // replaces this text, and the QTRY macro below processes events while it waits.
        QCOMPARE(status_line(*app)->text(), QString("FFmpeg wird geladen …"));
        QCOMPARE(status_line(*app)->palette().color(QPalette::WindowText),
                 QColor(config::T().muted));
        QTRY_COMPARE_WITH_TIMEOUT(status_line(*app)->text(), QString("Bereit"), 30000);
        QCOMPARE(status_line(*app)->palette().color(QPalette::WindowText),
                 QColor(config::T().success));
        QVERIFY(app->ffmpeg_ready());
    }

    void status_reports_missing_ffmpeg() {
        const QByteArray saved_path = qgetenv("PATH");
        QTemporaryDir empty;
        // Set before the window is made, so that its search for FFmpeg goes through an empty
        // folder.
        qputenv("PATH", empty.path().toLocal8Bit());
        auto [dialogs, app] = make_window();
        // Waits for any outcome rather than for the expected text, so that a wrong message is
        // shown by the comparison below instead of as a timeout.
        QTRY_VERIFY_WITH_TIMEOUT(status_line(*app)->text() != "FFmpeg wird geladen …", 30000);
        // PATH goes back before the checks below, which leave the slot when they fail and would
        // pass the empty path on to later tests.
        qputenv("PATH", saved_path);
        QCOMPARE(status_line(*app)->text(),
                 QString("FFmpeg-Fehler: FFmpeg wurde nicht gefunden. Bitte FFmpeg installieren "
                         "oder neben das Programm legen."));
        QVERIFY(!app->ffmpeg_ready());
    }

    // Tab walks the header, the toolbar and the file list, and comes round again.
    void tab_reaches_every_control() {
        auto [dialogs, app] = make_window();
        const QTemporaryDir folder;
        // \"Konvertieren\" is disabled while the list is empty, and Tab passes over disabled
        // buttons, so \"convert\" would be missing from the order.
        list_one_file(*app, *dialogs, folder);
        show_active(*app);
        QWidget* first = test::widget<QPushButton>(*app, "update");
        first->setFocus(Qt::TabFocusReason);
        QStringList order{first->objectName()};
        // The limit ends the loop if the focus never returns to the first button. The round has
        // seven stops, so 20 steps leave room to show additional ones in the failure.
        for (int step = 0; step < 20; ++step) {
            // Each key goes to the widget that has the focus at that moment, as it would from a
            // real keyboard.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            if (QApplication::focusWidget() == first) {
                break;
            }
            order << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(order, (QStringList{"update", "history", "settings", "files", "folder", "convert",
                                     "scroll"}));
    }

    // From the keyboard alone: Tab into the list, an arrow to a row, Delete.
    void keyboard_alone_removes_a_row() {
        touch(tree_.filePath("keys/a.wav"));
        touch(tree_.filePath("keys/b.wav"));
        auto [dialogs, app] = make_window();
        dialogs->folders.enqueue(tree_.filePath("keys"));
        app->_pick_folder();
        show_active(*app);
        auto* list = test::widget<QListView>(*app, "scroll");
        // \"convert\" is the stop before the list, so a single Tab leads into it.
        test::widget<QPushButton>(*app, "convert")->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), list);
        // With nothing selected yet, the arrow key makes a row current and selects it; Delete acts
        // on that selection.
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Delete);
        // Two files were listed and one must be left; which of the two went is not checked.
        QCOMPARE(app->file_entries().size(), 1);
    }

    // Return and the keypad's Enter are different key codes in Qt, so both occur among the rows.
    void return_presses_the_focused_button_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("Return on Ordner")
            << "folder" << int(Qt::Key_Return) << QStringList{"Ordner mit Aufnahmen wählen"};
        QTest::newRow("Enter on Dateien")
            << "files" << int(Qt::Key_Enter) << QStringList{"Dateiauswahl"};
        QTest::newRow("Return on the settings button")
            << "settings" << int(Qt::Key_Return) << QStringList{"Einstellungen"};
        QTest::newRow("Enter on Konvertieren")
            << "convert" << int(Qt::Key_Enter) << QStringList{"Metadaten und Export"};
    }

    void return_presses_the_focused_button() {
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(QStringList, expected);
        // Holds one listed file, without which the \"convert\" row would press a disabled button.
        ReadyToConvert ready;
        auto& [dialogs, app] = ready.window;
        QStringList& titles = ready.titles;
        auto* pressed = test::widget<QPushButton>(*app, button);
        pressed->setFocus(Qt::TabFocusReason);
        QTest::keyClick(pressed, Qt::Key(key));
        // The dialog may open only after further events, hence the waiting comparison. The whole
        // list is compared, so a key that opened a second kind of dialog as well would fail.
        QTRY_COMPARE(opened(*dialogs, titles), expected);
    }

    // In the metadata dialog Return on a focused entry starts the run, and on the focused
    // "Abbrechen" it cancels instead of pressing the default button.
    void return_in_the_metadata_dialog_data() {
        QTest::addColumn<QString>("focused");
        QTest::addColumn<int>("result");
        QTest::newRow("entry") << "entry" << int(QDialog::Accepted);
        QTest::newRow("Abbrechen") << "cancel" << int(QDialog::Rejected);
    }

    void return_in_the_metadata_dialog() {
        QFETCH(QString, focused);
        QFETCH(int, result);
        test::ScriptedDialogs dialogs;
        const icons::IconSet icons;
        gui::MetadataDialog dialog(nullptr, icons, dialogs, {.type = "Gottesdienst"}, true,
                                   Json::object(), {});
        // The dialog is shown and not executed, so the test keeps control and can send it keys.
        show_active(dialog);
        // The casts give both branches the common type that the conditional operator needs.
        QWidget* target = focused == "entry" ? static_cast<QWidget*>(dialog.artist_entry)
                                             : static_cast<QWidget*>(dialog.cancel_button);
        target->setFocus(Qt::TabFocusReason);
        QTest::keyClick(target, Qt::Key_Return);
        // Accepting and cancelling both hide the dialog; result() tells afterwards which of them
        // happened.
        QTRY_VERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), result);
    }

    void shortcuts_press_their_buttons_data() {
        // The expected entries are the same as for pressing the button itself, so shortcut and
        // button are held to one outcome.
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("Ctrl+O") << QKeySequence("Ctrl+O") << "folder"
                                << QStringList{"Ordner mit Aufnahmen wählen"};
        QTest::newRow("Ctrl+Shift+O")
            << QKeySequence("Ctrl+Shift+O") << "files" << QStringList{"Dateiauswahl"};
        QTest::newRow("Ctrl+Return")
            << QKeySequence("Ctrl+Return") << "convert" << QStringList{"Metadaten und Export"};
        QTest::newRow("Ctrl+H") << QKeySequence("Ctrl+H") << "history" << QStringList{"Verlauf"};
        QTest::newRow("Ctrl+,") << QKeySequence("Ctrl+,") << "settings"
                                << QStringList{"Einstellungen"};
    }

    // Each shortcut works wherever the focus is in the window, and its button's tooltip
    // tells it.
    void shortcuts_press_their_buttons() {
        QFETCH(QKeySequence, keys);
        QFETCH(QString, button);
        QFETCH(QStringList, expected);
        ReadyToConvert ready;
        auto& [dialogs, app] = ready.window;
        QStringList& titles = ready.titles;
        // The focus starts in the list, away from the button, so the shortcut cannot succeed
        // merely because its button has the focus.
        test::widget<QListView>(*app, "scroll")->setFocus(Qt::TabFocusReason);
        QTest::keySequence(app.get(), keys);
        QTRY_COMPARE(opened(*dialogs, titles), expected);
        const QString tip = test::widget<QPushButton>(*app, button)->toolTip();
        // NativeText writes the keys as the platform shows them to users, and the tooltip must
        // hold that same form.
        QVERIFY2(tip.contains(keys.toString(QKeySequence::NativeText)), qPrintable(tip));
    }

    // During a run the keys of the disabled buttons do nothing.
    void shortcuts_follow_their_buttons() {
        // This batch keeps running until it is stopped, so the window is still converting while
        // the keys are pressed.
        auto [dialogs, app] = make_window({}, test::batch_until_stopped);
        test::start_run(*app);
        QTRY_VERIFY(app->is_converting());
        show_active(*app);
        QTest::keySequence(app.get(), QKeySequence("Ctrl+O"));
        QTest::keySequence(app.get(), QKeySequence("Ctrl+Return"));
        // That nothing opens cannot be waited for, so pending events are handled once to let a
        // late dialog appear before the check.
        QCoreApplication::processEvents();
        QCOMPARE(opened(*dialogs, {}), QStringList{});
        // Keeps a yes ready for the question that closing a window during a run asks; an empty
        // queue would have no answer for it.
        dialogs->answers.enqueue(true);
    }

    void every_control_has_a_name() {
        auto [dialogs, app] = make_window();
        const icons::IconSet icons;
        // The dialogs are built but never shown, as their controls exist from construction on.
        gui::SettingsWindow settings(app.get(), icons, app->settings(), *dialogs);
        gui::MetadataDialog metadata(app.get(), icons, *dialogs, {.type = "Gottesdienst"}, true,
                                     app->settings(), {});
        gui::SummaryDialog summary(app.get(), *dialogs, icons.folder.icon(), "Fertig", "2 Dateien",
                                   {}, "/tmp", {});
        gui::HistoryDialog history(app.get(), *dialogs);
        QStringList unnamed;
        for (QWidget* window :
             std::initializer_list<QWidget*>{app.get(), &settings, &metadata, &summary, &history}) {
            // The dialogs are children of the main window, and findChildren on it reaches their
            // controls too; the window() test in unnamed_controls keeps them from being reported
            // twice.
            for (const QString& control : unnamed_controls(*window)) {
                unnamed << window->windowTitle() + ": " + control;
            }
        }
        // The problems of all five windows are gathered first, so one failure lists every control
        // that needs a name.
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join('\n')));
        // The names the buttons without captions are known by.
        QCOMPARE(test::widget<QPushButton>(*app, "settings")->accessibleName(),
                 QString("Einstellungen"));
        QCOMPARE(metadata.browse_button->accessibleName(), QString("Cover-Bild wählen"));
        QCOMPARE(test::widget<QPushButton>(settings, "browse/Gottesdienst")->accessibleName(),
                 QString("Export-Ordner für Gottesdienst wählen"));
    }

    // The header's icon-only button keeps the 34 pixels of the header's layout.
    void settings_button_keeps_its_width() {
        auto [dialogs, app] = make_window();
        app->show();
        // The layout gives the button its final width only when the window's events are handled.
        QCoreApplication::processEvents();
        QList<QPushButton*> icon_only;
        for (QPushButton* button :
             app->findChild<QFrame*>("header")->findChildren<QPushButton*>()) {
            if (button->text().isEmpty()) {
                icon_only << button;
            }
        }
        // Expects a single button without a caption in the header; a second one would make the
        // index below ambiguous.
        QCOMPARE(icon_only.size(), 1);
        QCOMPARE(icon_only[0]->width(), 34);
    }

    // Message boxes answer in German whether or not Qt's translations are there.
    void message_box_buttons_data() {
        // An empty optional stands for a notice with nothing to ask; a set one names the answer
        // that Enter gives.
        QTest::addColumn<std::optional<gui::DefaultAnswer>>("question");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("default_button");
        QTest::newRow("question, Ja by Enter")
            << std::optional(gui::DefaultAnswer::yes) << QStringList{"Ja", "Nein"} << "Ja";
        QTest::newRow("question, Nein by Enter")
            << std::optional(gui::DefaultAnswer::no) << QStringList{"Ja", "Nein"} << "Nein";
        QTest::newRow("notice") << std::optional<gui::DefaultAnswer>() << QStringList{"OK"} << "OK";
    }

    void message_box_buttons() {
        QFETCH(std::optional<gui::DefaultAnswer>, question);
        QFETCH(QStringList, buttons);
        QFETCH(QString, default_button);
        const auto box = gui::make_message_box(nullptr, QMessageBox::Information, "Fertig",
                                               "Programm schließen?", question);
        QStringList shown;
        for (QAbstractButton* button : box->buttons()) {
            shown << button->text();
        }
        // The platform decides the order of the buttons in a box, so they are sorted, with \"Ja\"
        // before \"Nein\", to compare alike everywhere.
        std::sort(shown.begin(), shown.end());
        QCOMPARE(shown, buttons);
        QCOMPARE(box->defaultButton()->text(), default_button);
        if (question) {
            // Escape means no in both kinds of question, also where Enter means yes.
            QCOMPARE(box->escapeButton()->text(), QString("Nein"));
        }
    }

    // Qt's own dialogs (the file and folder pickers) take their texts from Qt's German
    // translations, which the program installs at start.
    void qt_dialogs_speak_german() {
        // The English text shows that the translations are not there yet. They are installed for
        // the whole process, so no earlier test may install them, and later tests run with them.
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QString("Look in:"));
        gui::install_qt_translations();
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QString("Suchen in:"));
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Find Directory"),
                 QString("Verzeichnis suchen"));
    }

    void audio_summary_data() {
        QTest::addColumn<Json>("audio");
        QTest::addColumn<QString>("summary");
        // The parts are joined by two blanks, and the defaults name neither a sample rate nor
        // channels.
        QTest::newRow("defaults") << config::default_audio_settings() << "MP3  CBR 192k";
        // Missing keys fall back to the defaults one by one, so an empty object reads like the
        // default settings.
        QTest::newRow("empty") << Json::object() << "MP3  CBR 192k";
        QTest::newRow("flac still shows the bitrate")
            << Json{{"output_format", "flac"}, {"encoding_mode", "CBR"}} << "FLAC  CBR 192k";
        // With VBR the quality stands where CBR shows the bitrate: \"Q0\" instead of \"192k\".
        QTest::newRow("vbr with rate and channels") << Json{{"output_format", "mp3"},
                                                            {"encoding_mode", "VBR"},
                                                            {"vbr_quality", "0"},
                                                            {"sample_rate", "48000"},
                                                            {"channels", "Mono"}}
                                                    << "MP3  VBR Q0  48000Hz  Mono";
        QTest::newRow("loudness target")
            << Json{{"loudness_target", "-16"}} << "MP3  CBR 192k  -16 LUFS";
        QTest::newRow("loudness off") << Json{{"loudness_target", "aus"}} << "MP3  CBR 192k";
        // The summary repeats what is stored without checking it: 999 appears as 999k.
        QTest::newRow("values as stored")
            << Json{{"output_format", "ogg"}, {"bitrate", "999"}} << "OGG  CBR 999k";
    }

    void audio_summary() {
        QFETCH(Json, audio);
        QFETCH(QString, summary);
        QCOMPARE(App::_audio_summary(audio), summary);
    }

    void footer_shows_summary_of_settings() {
        // Saved before the window is made, as it reads the settings when it starts. No bitrate is
        // stored, so the footer shows the default 192k beside the two given values.
        config::save_settings({{"audio", {{"output_format", "wav"}, {"sample_rate", "22050"}}}});
        auto [dialogs, app] = make_window();
        QCOMPARE(test::widget<QLabel>(*app, "audio")->text(), QString("WAV  CBR 192k  22050Hz"));
    }

    // In the narrowest window a long status is shortened with "…" and shown whole as its
    // tooltip, while the audio summary keeps the room it needs.
    void footer_shortens_long_texts() {
        auto [dialogs, app] = make_window();
        app->resize(app->minimumSize());
        show_active(*app);
        // 23 characters and 30 times 10 make 323, far more than the narrowest window can show.
        const QString long_text = "Update fehlgeschlagen: " + QString("sehr-lang/").repeated(30);
        app->_set_status(long_text, &config::Palette::error);
        auto* status = status_line(*app);
        // repaint() paints at once, without waiting for the event loop, so the tooltip is read
        // after the label has been drawn with the new text.
        status->repaint();
        QCOMPARE(status->toolTip(), long_text);
        auto* audio = test::widget<QLabel>(*app, "audio");
        // The full width of the text must fit, so the summary is not the label that gets
        // shortened.
        QVERIFY(audio->width() >= audio->fontMetrics().horizontalAdvance(audio->text()));
        // A label that asked for room for its whole text would have pushed the window wider than
        // its minimum.
        QVERIFY(app->width() <= app->minimumWidth());
        app->_set_status("Bereit", &config::Palette::success);
        status->repaint();
        // Once the text fits again, the tooltip of the earlier long text must be gone.
        QCOMPARE(status->toolTip(), QString());
    }

    void starts_in_the_stored_appearance_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("dark");
        QTest::newRow("Light") << "Light" << false;
        QTest::newRow("Dark") << "Dark" << true;
        // A mode the program does not know must not fail; it gives the dark appearance.
        QTest::newRow("unknown stays dark") << "Bunt" << true;
    }

    void starts_in_the_stored_appearance() {
        QFETCH(QString, mode);
        QFETCH(bool, dark);
        config::save_settings({{"appearance_mode", to_utf8(mode)}});
        auto [dialogs, app] = make_window();
        // Read after the window is made, since making it is what applies the stored mode.
        QCOMPARE(icons::is_dark_appearance(), dark);
    }

    void closing_without_run_closes_at_once() {
        auto [dialogs, app] = make_window();
        app->show();
        // close() answers whether the window accepted it.
        QVERIFY(app->close());
        QVERIFY(dialogs->messages.isEmpty());
    }

    void closing_during_run_asks_data() {
        QTest::addColumn<bool>("answer");
        QTest::newRow("no keeps the window") << false;
        QTest::newRow("yes closes") << true;
    }

    void closing_during_run_asks() {
        QFETCH(bool, answer);
        auto [dialogs, app] = make_window(gui::make_update_service(), test::batch_until_stopped);
        app->show();
        test::start_run(*app);
        QVERIFY(app->is_converting());
        // Queued beforehand because the question is asked inside close(), which returns only after
        // it has been answered.
        dialogs->answers.enqueue(answer);
        // A refused question makes close() answer false, so its result is the same as the user's
        // answer.
        QCOMPARE(app->close(), answer);
        QCOMPARE(dialogs->messages.size(), 1);
        QCOMPARE(dialogs->messages[0].title, QString("Beenden?"));
        QCOMPARE(dialogs->messages[0].text, QString("Konvertierung läuft. Wirklich beenden?"));
        // Enter keeps the program and its run.
        QCOMPARE(dialogs->messages[0].default_answer, gui::DefaultAnswer::no);
    }

    void folder_pick_lists_wav_files_in_order() {
        const QString root = tree_.filePath("Ostern");
        // Two of the names are no WAV files: \"x.wave\" and \"x.wav.bak\" only contain the
        // extension. \"b.WAV\" counts, as letter case does not matter there.
        for (const char* name : {"Aufnahme 2.wav", "Aufnahme 10.wav", "b.WAV", "A.wav", "x.wave",
                                 "x.wav.bak", "Teil1/Aufnahme 3.wav"}) {
            touch(root + "/" + name);
        }
        auto [dialogs, app] = make_window();
        dialogs->folders.enqueue(root);
        app->_pick_folder();
        // The order goes by the file name without its folder: \"Aufnahme 3.wav\" from Teil1 stands
        // between \"Aufnahme 2.wav\" and \"b.WAV\". Names are compared character by character, so
        // 10 comes before 2.
        QCOMPARE(shown_rows(*app), (QStringList{"A.wav", "Aufnahme 10.wav", "Aufnahme 2.wav",
                                                "Teil1/Aufnahme 3.wav", "b.WAV"}));
        QCOMPARE(app->base_folder(), std::optional<QString>(root));
        QCOMPARE(test::widget<QLabel>(*app, "count")->text(), QString("5 Dateien"));
        QCOMPARE(test::widget<QLabel>(*app, "info")->text(), QString("5 Einträge"));
        // Row 3 is the file from the sub-folder; its folder is kept relative to the picked one.
        QCOMPARE(app->file_entries()[3].rel_dir, QString("Teil1"));
        for (int row = 0; row < test::rows(*app)->rowCount(); ++row) {
            QCOMPARE(test::rows(*app)->status(row), QString("Wartet"));
            QCOMPARE(test::rows(*app)->progress(row), 0.0);
        }
    }

    // What systems leave on a memory card is not listed; the count line says how much was
    // left out, beside the count, until another folder replaces the list, and a folder of
    // nothing but leftovers says so.
    void folder_pick_tells_skipped_system_files_data() {
        QTest::addColumn<QStringList>("leftovers");
        QTest::addColumn<QString>("count");
        QTest::newRow("none") << QStringList{} << "1 Datei";
        QTest::newRow("one") << QStringList{"._a.wav"} << "1 Datei, 1 Systemdatei übersprungen";
        QTest::newRow("three") << QStringList{"._a.wav", ".Trashes/501/alt.wav",
                                              "$RECYCLE.BIN/alt.wav"}
                               << "1 Datei, 3 Systemdateien übersprungen";
    }

    void folder_pick_tells_skipped_system_files() {
        QFETCH(QStringList, leftovers);
        QFETCH(QString, count);
        QTemporaryDir card;
        touch(card.filePath("a.wav"));
        // The length is given because the bytes contain NULs, at which a plain string would end;
        // the rest is filled up with zeros to 4096 bytes.
        QByteArray apple_double("\x00\x05\x16\x07\x00\x02\x00\x00", 8);
        apple_double.resize(4096, '\0');
        // Names that begin with \"._\" get these bytes and the others an ordinary beginning, so
        // both ways of being left out are covered.
        for (const QString& leftover : leftovers) {
            touch(card.filePath(leftover),
                  leftover.startsWith("._") ? apple_double : QByteArray("RIFF"));
        }
        auto [dialogs, app] = make_window();
        dialogs->folders.enqueue(card.path());
        app->_pick_folder();
        QCOMPARE(shown_rows(*app), QStringList{"a.wav"});
        QCOMPARE(test::widget<QLabel>(*app, "count")->text(), count);
        // Skipped files are told in the count line alone and must not interrupt the pick with a
        // message box.
        QVERIFY(dialogs->messages.isEmpty());

        QTemporaryDir other;
        touch(other.filePath("b.wav"));
        dialogs->folders.enqueue(other.path());
        app->_pick_folder();
        // The new folder replaces the list, and the number of skipped files starts again with it.
        QCOMPARE(test::widget<QLabel>(*app, "count")->text(), QString("1 Datei"));

        // A folder of nothing but leftovers leaves the list and says what it skipped.
        QTemporaryDir leftovers_only;
        touch(leftovers_only.filePath(".Trashes/501/alt.wav"));
        dialogs->folders.enqueue(leftovers_only.path());
        app->_pick_folder();
        // Nothing could be listed, so \"b.wav\" from the pick before stays instead of an empty
        // list.
        QCOMPARE(shown_rows(*app), QStringList{"b.wav"});
        QCOMPARE(test::widget<QLabel>(*app, "status")->text(),
                 QString("Im Ordner „%1“ liegen keine WAV-Dateien (1 Systemdatei übersprungen); "
                         "die Liste bleibt unverändert.")
                     .arg(QDir::toNativeSeparators(leftovers_only.path())));
    }

    // A file whose name the system cannot hand on is told after the pick, not dropped.
    void folder_pick_warns_about_files_not_listed() {
        if (const QString reason = test::system::undecodable_names_missing_reason();
            !reason.isEmpty()) {
            QSKIP(qPrintable(reason));
        }
        const QString root = tree_.filePath("Alt");
        const test::RemovedWithRm remover{root};
        touch(root + "/gut.wav");
        // The name is written as two literals because a hex escape takes all hex digits that
        // follow, and the d of \"digt\" is one. The byte E9 before a d is not valid UTF-8, so the
        // name cannot be decoded.
        QVERIFY(test::make_raw_file(root,
                                    "Pr\xe9"
                                    "digt.wav",
                                    "RIFF"));
        auto [dialogs, app] = make_window();
        dialogs->folders.enqueue(root);
        app->_pick_folder();
        QCOMPARE(shown_rows(*app), QStringList{"gut.wav"});
        QCOMPARE(dialogs->messages.size(), 1);
        QCOMPARE(dialogs->messages[0].kind, QString("warning"));
        // The message has a heading line and then one line per file, which makes two lines for the
        // single file here.
        const QStringList lines = dialogs->messages[0].text.split('\n');
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], QString("1 Dateien oder Ordner wurden nicht in die Liste übernommen:"));
        // Compared from \"digt.wav\" on, because the byte before it has no character of its own to
        // expect.
        QVERIFY2(lines[1].contains("digt.wav: Der Name ist keine gültige Zeichenfolge"),
                 qPrintable(lines[1]));
    }

    // The count line counts the files and, read from their headers when they are listed,
    // those that are no readable WAV file; those rows say so at once, with the reason.
    void counters_data() {
        QTest::addColumn<QStringList>("picked");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("info");
        QTest::addColumn<QStringList>("statuses");
        QTest::newRow("one") << QStringList{"a.wav"} << "1 Datei"
                             << "1 Eintrag" << QStringList{"Wartet"};
        QTest::newRow("two") << QStringList{"a.wav", "b.wav"} << "2 Dateien"
                             << "2 Einträge" << QStringList{"Wartet", "Wartet"};
        // \"kaputt.wav\" is picked second but listed last, as the list sorts by name; the statuses
        // are given in the order of the list.
        QTest::newRow("one of three not a WAV file")
            << QStringList{"a.wav", "kaputt.wav", "b.wav"} << "3 Dateien, 1 Datei nicht lesbar"
            << "3 Einträge" << QStringList{"Wartet", "Wartet", "Nicht lesbar"};
        QTest::newRow("two not readable")
            << QStringList{"kaputt.wav", "leer.wav"} << "2 Dateien, 2 Dateien nicht lesbar"
            << "2 Einträge" << QStringList{"Nicht lesbar", "Nicht lesbar"};
    }

    void counters() {
        QFETCH(QStringList, picked);
        QFETCH(QString, count);
        QFETCH(QString, info);
        QFETCH(QStringList, statuses);
        QTemporaryDir folder;
        touch(folder.filePath("a.wav"));
        touch(folder.filePath("b.wav"));
        // One file holds the wrong content and the next holds nothing at all; both lack the header
        // that makes a WAV file.
        touch(folder.filePath("kaputt.wav"), "kein Audio, nur Text");
        touch(folder.filePath("leer.wav"), {});
        QStringList paths;
        for (const QString& name : picked) {
            paths << folder.filePath(name);
        }
        auto [dialogs, app] = make_window();
        // A window without files has words of its own instead of a count of 0.
        QCOMPARE(test::widget<QLabel>(*app, "count")->text(), QString("Keine Dateien"));
        dialogs->files.enqueue(paths);
        app->_pick_files();
        QCOMPARE(test::widget<QLabel>(*app, "count")->text(), count);
        QCOMPARE(test::widget<QLabel>(*app, "info")->text(), info);
        gui::FileListModel* rows = test::rows(*app);
        QStringList shown;
        for (int row = 0; row < rows->rowCount(); ++row) {
            shown << rows->status(row);
            const bool unreadable = rows->status(row) == "Nicht lesbar";
            QCOMPARE(rows->status_color(row),
                     QColor(unreadable ? config::T().error : config::T().muted));
            // The tooltip carries the reason, so it must be there for unreadable rows and absent
            // for waiting ones.
            QCOMPARE(rows->tooltip(row).isEmpty(), !unreadable);
        }
        QCOMPARE(shown, statuses);
        if (picked.contains("kaputt.wav")) {
            // The first unreadable row is \"kaputt.wav\" in both cases, since it sorts before
            // \"leer.wav\".
            QCOMPARE(rows->tooltip(statuses.indexOf("Nicht lesbar")),
                     QString("Keine lesbare WAV-Datei: Der Dateikopf (RIFF/WAVE) fehlt."));
        }
    }

    // A folder without WAV files, or a pick of files all listed already, leaves the list as
    // it is and says so.
    void pick_without_new_wav_files_keeps_the_list_data() {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("status");
        // The %1 is replaced in the test, because the temporary folder gets its path only there.
        QTest::newRow("folder without WAV files")
            << true << "Im Ordner „%1“ liegen keine WAV-Dateien; die Liste bleibt unverändert.";
        QTest::newRow("files listed already")
            << false << "Die gewählten Dateien stehen schon in der Liste; sie bleibt unverändert.";
    }

    void pick_without_new_wav_files_keeps_the_list() {
        QFETCH(bool, folder);
        QFETCH(QString, status);
        QTemporaryDir work;
        touch(work.filePath("Ostern/a.wav"));
        touch(work.filePath("Leer/notiz.txt"), "Text");
        auto [dialogs, app] = make_window();
        dialogs->folders.enqueue(work.filePath("Ostern"));
        app->_pick_folder();
        // Both cases start from the same listed folder and then make a second pick that brings
        // nothing new.
        if (folder) {
            dialogs->folders.enqueue(work.filePath("Leer"));
            app->_pick_folder();
        } else {
            dialogs->files.enqueue({work.filePath("Ostern/a.wav")});
            app->_pick_files();
        }
        QCOMPARE(shown_rows(*app), QStringList{"a.wav"});
        // The base folder must stay with the list it belongs to, although another folder was
        // picked last.
        QCOMPARE(app->base_folder(), std::optional<QString>(work.filePath("Ostern")));
        // Only the text for a folder has a place for the path, so arg() is left out for the other
        // one.
        QCOMPARE(status_line(*app)->text(),
                 folder ? status.arg(QDir::toNativeSeparators(work.filePath("Leer"))) : status);
    }

    void cancelled_pickers_change_nothing() {
        QTemporaryDir folder;
        touch(folder.filePath("a.wav"));
        touch(folder.filePath("b.wav"));
        auto [dialogs, app] = make_window();
        dialogs->files.enqueue({folder.filePath("b.wav"), folder.filePath("a.wav")});
        app->_pick_files();
        const QStringList before = shown_rows(*app);
        app->_pick_files();  // cancelled: the queue is empty
        app->_pick_folder(); // cancelled as well
        QCOMPARE(shown_rows(*app), before);
        QCOMPARE(test::widget<QLabel>(*app, "count")->text(), QString("2 Dateien"));
        // Files picked by themselves set no base folder; only a folder pick does.
        QVERIFY(!app->base_folder().has_value());
    }

    // " Dateien" adds to the list, without listing a file twice; a folder pick's list keeps
    // mirroring its sub-folders.
    void file_pick_adds_to_the_list() {
        QTemporaryDir work;
        touch(work.filePath("Ostern/b.wav"));
        touch(work.filePath("Ostern/Teil/c.wav"));
        touch(work.filePath("Einzeln/a.wav"));
        auto [dialogs, app] = make_window();
        dialogs->folders.enqueue(work.filePath("Ostern"));
        app->_pick_folder();
        // The second file is listed already through the folder, so this pick raises the count from
        // 2 to 3 and not to 4.
        dialogs->files.enqueue({work.filePath("Einzeln/a.wav"), work.filePath("Ostern/b.wav")});
        app->_pick_files();
        // Sorted by file name, so the file from the other folder comes first and the one from Teil
        // last.
        QCOMPARE(shown_rows(*app), (QStringList{"a.wav", "b.wav", "Teil/c.wav"}));
        QCOMPARE(app->base_folder(), std::optional<QString>(work.filePath("Ostern")));
        // The same file picked again must leave the three rows as they are.
        dialogs->files.enqueue({work.filePath("Einzeln/a.wav")});
        app->_pick_files();
        QCOMPARE(app->file_entries().size(), 3);
        QCOMPARE(test::widget<QLabel>(*app, "count")->text(), QString("3 Dateien"));
    }

    // The empty list says how to fill it, and " Konvertieren" is unavailable until it holds
    // a file, again once its last row is removed.
    void empty_list_shows_the_hint() {
        QTemporaryDir folder;
        touch(folder.filePath("a.wav"));
        auto [dialogs, app] = make_window();
        // The window has to be shown, because isVisible() is false for every child of a hidden
        // window.
        app->show();
        auto* hint = test::widget<QLabel>(*app, "empty_hint");
        auto* convert = test::widget<QPushButton>(*app, "convert");
        QCOMPARE(hint->text(), QString("Ordner wählen oder WAV-Dateien hierher ziehen"));
        QVERIFY(hint->isVisible());
        QVERIFY(!convert->isEnabled());
        dialogs->files.enqueue({folder.filePath("a.wav")});
        app->_pick_files();
        QVERIFY(!hint->isVisible());
        QVERIFY(convert->isEnabled());
        delete_rows(*app, {0});
        QVERIFY(hint->isVisible());
        QVERIFY(!convert->isEnabled());
        // Called directly, past the disabled button: with an empty list it must return without
        // asking or warning.
        app->_convert();
        QVERIFY(dialogs->messages.isEmpty());
    }

    // A name shortened in the middle shows its whole path when the pointer rests on it, with
    // the reason of a failure below; a name that fits shows only the reason.
    void shortened_names_show_their_path_data() {
        QTest::addColumn<int>("row_width");
        QTest::addColumn<bool>("path_shown");
        // The same long name is tried in a row of 320 pixels, too narrow for it, and in one of
        // 2000, where it fits.
        QTest::newRow("shortened") << 320 << true;
        QTest::newRow("fits") << 2000 << false;
    }

    void shortened_names_show_their_path() {
        QFETCH(int, row_width);
        QFETCH(bool, path_shown);
        QTemporaryDir folder;
        const QString path =
            folder.filePath("Aufnahmen der Gemeinde/Ostermontag Predigt in voller Länge.wav");
        touch(path, "kein Audio");
        auto [dialogs, app] = make_window();
        dialogs->files.enqueue({path});
        app->_pick_files();
        // The option is filled by hand, as a view would do it; its width and font decide whether
        // the name fits, so no shown list is needed.
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, row_width, 32);
        option.font = app->font();
        const QString shown =
            gui::FileRowDelegate::tooltip_text(option, test::rows(*app)->index(0));
        const QString reason = "Keine lesbare WAV-Datei: Der Dateikopf (RIFF/WAVE) fehlt.";
        // The path comes first and the reason on the line below it; a name that fits adds no path.
        QCOMPARE(shown, path_shown ? QDir::toNativeSeparators(path) + "\n" + reason : reason);
    }

    // A drop does what the pick buttons do; what is not a WAV file is left out and counted.
    void drop_adds_like_the_pick_buttons_data() {
        QTest::addColumn<QStringList>("dropped");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<bool>("folder_pick");
        QTest::addColumn<QString>("status");
        // An empty status means that the drop leaves the status line as it was before.
        QTest::newRow("wav files") << QStringList{"Ostern/b.wav", "Ostern/A.WAV"}
                                   << QStringList{"A.WAV", "b.wav"} << false << "";
        QTest::newRow("other files ignored")
            << QStringList{"Ostern/b.wav", "Ostern/notiz.txt", "Ostern/x.wave"}
            << QStringList{"b.wav"} << false << "2 Dateien ignoriert (keine WAV-Dateien)";
        // With nothing added, the message also says that the list is unchanged, unlike in the row
        // above, where one file was added.
        QTest::newRow("one other file")
            << QStringList{"Ostern/notiz.txt"} << QStringList{} << false
            << "1 Datei ignoriert (keine WAV-Datei); die Liste bleibt unverändert.";
        QTest::newRow("a folder") << QStringList{"Ostern"}
                                  << QStringList{"A.WAV", "b.wav", "Teil 2/c.wav"} << true << "";
        QTest::newRow("two folders")
            << QStringList{"Ostern", "Ostern/Teil 2"} << QStringList{} << false
            << "Bitte einen einzelnen Ordner oder nur Dateien ablegen; die Liste bleibt "
               "unverändert.";
        QTest::newRow("folder and file")
            << QStringList{"Ostern/Teil 2", "Ostern/b.wav"} << QStringList{} << false
            << "Bitte einen einzelnen Ordner oder nur Dateien ablegen; die Liste bleibt "
               "unverändert.";
    }

    void drop_adds_like_the_pick_buttons() {
        QFETCH(QStringList, dropped);
        QFETCH(QStringList, shown);
        QFETCH(bool, folder_pick);
        QFETCH(QString, status);
        QTemporaryDir tree;
        for (const char* name : {"Ostern/b.wav", "Ostern/A.WAV", "Ostern/notiz.txt",
                                 "Ostern/x.wave", "Ostern/Teil 2/c.wav"}) {
            touch(tree.filePath(name));
        }
        auto [dialogs, app] = make_window();
        // The outcome of the search for FFmpeg also goes to the status line; if it came after the
        // drop, it would spoil the comparison with the text from before.
        QTRY_VERIFY_WITH_TIMEOUT(status_line(*app)->text() != "FFmpeg wird geladen …", 30000);
        const QString before = status_line(*app)->text();
        QStringList paths;
        for (const QString& name : dropped) {
            paths << tree.filePath(name);
        }
        // The window takes the drag in all rows, even for a mix it then refuses; the refusal is
        // told in the status line.
        QVERIFY(drop_onto(*app, paths));
        QCOMPARE(shown_rows(*app), shown);
        QCOMPARE(app->base_folder().has_value(), folder_pick);
        QCOMPARE(status_line(*app)->text(), status.isEmpty() ? before : status);
    }

    // Outside a run Delete takes the selected rows out and the counters follow; during a run
    // neither Delete nor a drop changes the list the run reports to.
    void delete_removes_selected_rows_outside_a_run() {
        auto [dialogs, app] = make_window();
        // No such files exist. Picked files are listed all the same, as rows that cannot be read.
        dialogs->files.enqueue({"/r/a.wav", "/r/b.wav", "/r/c.wav", "/r/d.wav"});
        app->_pick_files();
        // Rows 1 and 3 are b and d. They are not neighbours, so a removal that lost count after
        // the first one would take the wrong row.
        delete_rows(*app, {1, 3});
        QCOMPARE(shown_rows(*app), (QStringList{"a.wav", "c.wav"}));
        QCOMPARE(app->file_entries().size(), 2);
        // The rows shown and the entries behind them must shrink together; this checks the entry
        // that moved up from place 2 to place 1.
        QCOMPARE(app->file_entries()[1].full_path, QString("/r/c.wav"));
        // None of them exists: the files not readable are counted with the rows left.
        QCOMPARE(test::widget<QLabel>(*app, "count")->text(),
                 QString("2 Dateien, 2 Dateien nicht lesbar"));
        QCOMPARE(test::widget<QLabel>(*app, "info")->text(), QString("2 Einträge"));
    }

    void no_delete_and_no_drop_during_a_run() {
        QTemporaryDir tree;
        touch(tree.filePath("neu.wav"));
        auto [dialogs, app] = make_window(gui::make_update_service(), test::batch_until_stopped);
        dialogs->files.enqueue({"/r/a.wav", "/r/b.wav"});
        app->_pick_files();
        test::start_run(*app);
        QVERIFY(app->is_converting());
        // The key is really pressed, beside the check of the disabled action below, so another way
        // to the removal would show as well.
        delete_rows(*app, {0});
        // Unlike a mix of folders and files outside a run, the drag itself is refused here.
        QVERIFY(!drop_onto(*app, {tree.filePath("neu.wav")}));
        QVERIFY(!app->findChild<QAction*>("remove_rows")->isEnabled());
        QCOMPARE(shown_rows(*app), (QStringList{"a.wav", "b.wav"}));
        QCOMPARE(app->file_entries().size(), 2);
        // Closing asks during a run; the yes lets the window close and the test end.
        dialogs->answers.enqueue(true);
        app->close();
    }

    // The pickers open where the last pick was made, also after a restart: beside the
    // picked folder, or in the folder of the picked files.
    void pickers_open_in_the_last_folder() {
        const QString sundays = tree_.filePath("Sonntage");
        touch(sundays + "/0412/a.wav");
        touch(tree_.filePath("Einzeln/b.wav"));
        {
            // The block ends the first window before the second is made, so the second can know
            // the folder only from the stored settings.
            auto [dialogs, app] = make_window();
            dialogs->folders.enqueue(sundays + "/0412");
            app->_pick_folder();
            // The queue is empty, so this pick is cancelled; it serves to record where the picker
            // would open, which is the folder above the picked 0412.
            app->_pick_files();
            QCOMPARE(dialogs->start_folders.last(), sundays);
            dialogs->files.enqueue({tree_.filePath("Einzeln/b.wav")});
            app->_pick_files();
        }
        auto [dialogs, app] = make_window();
        app->_pick_folder();
        // The new window has recorded one picker. It starts in the folder of the picked file
        // itself, not in the one above it.
        QCOMPARE(dialogs->start_folders, QStringList{tree_.filePath("Einzeln")});
    }

    // The window saves only the key of its pick: what another program (wavrel-cli recording
    // its export folder, another window) saved since the window started stays, and the
    // window takes it over.
    void pick_keeps_what_another_program_saved() {
        write_settings(R"({"metadata": {"artist": "Chor"}})");
        auto [dialogs, app] = make_window();
        // Written while the window already holds the older values in memory. If the window saved
        // all it holds, \"Posaunenchor\" and the export folder would be lost.
        write_settings(R"({"metadata": {"artist": "Posaunenchor"},
                           "last_export_dir": "/daten/gottesdienste/260406Mo Ostermontag"})");
        const QString folder = tree_.filePath("Sonntage/0412");
        touch(folder + "/a.wav");
        dialogs->folders.enqueue(folder);
        app->_pick_folder();

        // Read from the file and not from the window, to see what was really written.
        const Json stored = parse_json(read_settings()).value_or(Json());
        QCOMPARE(json_text(stored, "last_pick_dir", {}), tree_.filePath("Sonntage"));
        QCOMPARE(json_text(stored, "last_export_dir", {}),
                 QString("/daten/gottesdienste/260406Mo Ostermontag"));
        QCOMPARE(json_text(json_object(stored, "metadata"), "artist", {}), QString("Posaunenchor"));
        // The window's own copy must have followed too, or a later save could bring the old name
        // back.
        QCOMPARE(json_text(json_object(app->settings(), "metadata"), "artist", {}),
                 QString("Posaunenchor"));
    }

    // A settings file the program cannot read is moved aside, never written over; the status
    // line says where it went, below the outcome of the search for FFmpeg, and only once.
    void unreadable_settings_are_moved_aside_and_told_data() {
        QTest::addColumn<bool>("ffmpeg_found");
        QTest::addColumn<QString>("first_line");
        QTest::newRow("FFmpeg found") << true << "Bereit";
        QTest::newRow("FFmpeg missing")
            << false
            << "FFmpeg-Fehler: FFmpeg wurde nicht gefunden. Bitte FFmpeg installieren oder neben "
               "das Programm legen.";
    }

    void unreadable_settings_are_moved_aside_and_told() {
        QFETCH(bool, ffmpeg_found);
        QFETCH(QString, first_line);
        // The byte FC is not valid UTF-8, so the text cannot be read as JSON although its brackets
        // and quotes are right.
        const QByteArray damaged = "{\"metadata\": {\"artist\": \"J\xfcrgen\"}}";
        write_settings(damaged);
        const QByteArray saved_path = qgetenv("PATH");
        QTemporaryDir empty;
        if (!ffmpeg_found) {
            // An empty search path stands for a computer without FFmpeg; it must be set before the
            // window is made.
            qputenv("PATH", empty.path().toLocal8Bit());
        }
        auto [dialogs, app] = make_window();
        QTRY_VERIFY_WITH_TIMEOUT(status_line(*app)->text() != "FFmpeg wird geladen …", 30000);
        qputenv("PATH", saved_path);

        const QStringList moved =
            QDir(config::CONFIG_DIR()).entryList({"settings.json.unlesbar-*"}, QDir::Files);
        QCOMPARE(moved.size(), 1);
        const QString moved_to = QDir(config::CONFIG_DIR()).filePath(moved[0]);
        QFile kept(moved_to);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // The moved file must keep its bytes exactly, so the user can still recover the settings
        // from it.
        QCOMPARE(kept.readAll(), damaged);
        QCOMPARE(status_line(*app)->text(),
                 first_line + "\nDie Einstellungsdatei war unlesbar und wurde nach " +
                     QDir::toNativeSeparators(moved_to) +
                     " verschoben; es gelten die Standardeinstellungen.");
        // The worse news decides the colour: a missing FFmpeg is an error, a moved settings file
        // alone a warning.
        QCOMPARE(status_line(*app)->palette().color(QPalette::WindowText),
                 QColor(ffmpeg_found ? config::T().warn : config::T().error));
        // The long path wraps instead of widening the window.
        QVERIFY(app->minimumSizeHint().width() <= app->minimumWidth());
        // Both are compared as text, which makes a difference readable in the failure message.
        QCOMPARE(to_qstring(app->settings().dump()), to_qstring(config::DEFAULT_SETTINGS().dump()));

        // The damaged file is gone from its place, so the next window has nothing to tell. PATH is
        // back by now, so it finds FFmpeg in both rows.
        auto [next_dialogs, next_app] = make_window();
        QTRY_COMPARE_WITH_TIMEOUT(status_line(*next_app)->text(), QString("Bereit"), 30000);
    }

    // A folder that cannot be stored does not undo the pick; the status line tells it.
    void unsaved_last_folder_keeps_the_pick() {
        // A file of this name would keep mkpath from making the folder.
        QFile::remove(config::SETTINGS_FILE());
        QVERIFY(QDir().mkpath(config::SETTINGS_FILE())); // a folder where the file belongs
        auto [dialogs, app] = make_window();
        dialogs->files.enqueue({"/r/a.wav"});
        app->_pick_files();
        // Removed by hand and before the checks, because cleanup looks at files only and a folder
        // left here would block the settings of later tests.
        QDir(config::SETTINGS_FILE()).removeRecursively();
        QCOMPARE(shown_rows(*app), QStringList{"a.wav"});
        QVERIFY2(status_line(*app)->text().startsWith(
                     "Zuletzt benutzter Ordner nicht gespeichert: Die Datei "),
                 qPrintable(status_line(*app)->text()));
        app->_pick_files();
        // The folder was not kept in memory either, so the next picker opens without a start
        // folder.
        QCOMPARE(dialogs->start_folders.last(), QString());
    }

    void file_pick_keeps_any_extension() {
        auto [dialogs, app] = make_window();
        // Files chosen by name are taken as they are, while a drop leaves out what has no WAV
        // extension.
        dialogs->files.enqueue({"/r/notiz.txt", "/r/Lied.WAV"});
        app->_pick_files();
        QCOMPARE(shown_rows(*app), (QStringList{"Lied.WAV", "notiz.txt"}));
    }
};

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // Looked at before any test object exists: the child must make its own home and initialize the
    // configuration before its window, and must not run the tests, which would start another
    // child.
    if (application.arguments().contains("--identity-child")) {
        test::TemporaryHome home;
        config::initialize();
        return check_identity_from_config_json();
    }
    // Made after the QApplication, which the windows in the tests need.
    TestApp test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_app.moc"
