#include "id3_snapshot.h"
#include "test_support.h"
#include "wavrel_converter/config.h"
#include "wavrel_converter/gui/app.h"
#include "wavrel_converter/gui/metadata_dialog.h"
#include "wavrel_converter/metadata.h"
#include "window_fixture.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace wavrel;
using gui::App;
using gui::MetadataDialog;
using test::files_below;
using test::ScriptedDialogs;

namespace {

// The footer's status line.
QLabel* status_line(const App& app) {
    return test::widget<QLabel>(app, "status");
}

void write_file(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        throw std::runtime_error("could not write " + path.toStdString());
    }
}

void make_wav_in(const QString& path, double seconds = 1.0) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    test::make_wav(path, seconds);
}

QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The dialog as the user leaves it: the proposals, then whatever `edit` changes, then
// " Konvertieren starten".
std::function<bool(QDialog&)> confirm(std::function<void(MetadataDialog&)> edit = {}) {
    return [edit](QDialog& dialog) {
        auto& meta = static_cast<MetadataDialog&>(dialog);
        if (edit) {
            edit(meta);
        }
        meta.start_button->click();
        return meta.result() == QDialog::Accepted;
    };
}

void choose_type(MetadataDialog& dialog, const QString& type) {
    for (QAbstractButton* button : dialog.type_group->buttons()) {
        if (button->text() == type) {
            button->setChecked(true);
        }
    }
}

// ffmpeg children of this process, from /proc.
int ffmpeg_children() {
    int count = 0;
    const QString self = QString::number(QCoreApplication::applicationPid());
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        const QByteArray stat = read_file("/proc/" + pid + "/stat");
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (stat.contains("(ffmpeg)") && fields.size() > 1 && fields[1] == self.toUtf8()) {
            ++count;
        }
    }
    return count;
}

} // namespace

class TestConversionRun : public QObject {
    Q_OBJECT

private:
    test::TemporaryHome home_;
    QTemporaryDir work_;
    QString event_folder_;
    QString cover_;

    test::Window ready_window() {
        test::Window window = test::make_window();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(window.app->ffmpeg_ready(), 30000); }();
        return window;
    }

    void wait_for_the_end(App& app) { QTRY_VERIFY_WITH_TIMEOUT(!app.is_converting(), 120000); }

    // A fresh working folder per test: the default export paths are relative to it.
    void enter_fresh_working_folder() {
        static int count = 0;
        const QString folder = work_.filePath(QString("cwd%1").arg(++count));
        QDir().mkpath(folder);
        QDir::setCurrent(folder);
    }

private slots:
    void initTestCase() {
        config::initialize();
        event_folder_ = work_.filePath("260406Mo Ostermontag");
        make_wav_in(event_folder_ + "/01 Eingang.wav");
        make_wav_in(event_folder_ + "/02 Predigt.wav");
        make_wav_in(event_folder_ + "/Teil2/03 Lied.wav");
        write_file(event_folder_ + "/Teil2/04 Notiz.wav", "kein Audio");
        cover_ = work_.filePath("cover.png");
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QVERIFY(image.save(cover_));
    }

    void init() { enter_fresh_working_folder(); }

    void folder_run_end_to_end() {
        Json stored = config::load_settings();
        stored["metadata"]["artist"] = "Gemeindechor";
        stored["metadata"]["cover"] = cover_.toStdString();
        config::save_settings(stored);
        auto [dialogs, app] = ready_window();
        dialogs->folders.enqueue(event_folder_);
        app->_pick_folder();

        Json proposed;
        dialogs->dialog_scripts.enqueue(confirm([&](MetadataDialog& dialog) {
            proposed = {{"artist", dialog.artist_entry->text().toStdString()},
                        {"cover", dialog.cover_entry->text().toStdString()},
                        {"date", dialog.date_entry->text().toStdString()},
                        {"event", dialog.event_entry->text().toStdString()},
                        {"album", dialog.album_entry->text().toStdString()},
                        {"year", dialog.year_entry->text().toStdString()},
                        {"type", dialog.type_group->checkedButton()->text().toStdString()}};
        }));
        QStringList counts;
        QTimer sampler;
        // Through a pointer: Clang before 16 cannot capture a structured binding.
        connect(&sampler, &QTimer::timeout, [&counts, window = app.get()] {
            if (counts.isEmpty() ||
                counts.last() != test::widget<QLabel>(*window, "progress_text")->text()) {
                counts << test::widget<QLabel>(*window, "progress_text")->text();
            }
        });
        sampler.start(0);
        app->_convert();
        QVERIFY(app->is_converting());
        QCOMPARE(test::widget<QPushButton>(*app, "convert")->text(), QString(" Konvertiert..."));
        QVERIFY(!test::widget<QPushButton>(*app, "convert")->isEnabled());
        wait_for_the_end(*app);
        sampler.stop();

        const QDate today = QDate::currentDate();
        QCOMPARE(QString::fromStdString(proposed.dump()),
                 QString::fromStdString(Json{
                     {"artist", "Gemeindechor"},
                     {"cover", cover_.toStdString()},
                     {"date", "260406Mo"},
                     {"event", "Ostermontag"},
                     {"album", metadata::generate_album_name(today, "Ostermontag").toStdString()},
                     {"year", std::to_string(today.year())},
                     {"type",
                      "Gottesdienst"}}.dump()));

        const QString export_folder = "gottesdienste/260406Mo Ostermontag";
        QCOMPARE(files_below(export_folder),
                 (QStringList{"01 Eingang.mp3", "02 Predigt.mp3", "Teil2/03 Lied.mp3"}));
        QCOMPARE(test::read_id3(export_folder + "/Teil2/03 Lied.mp3").text("TRCK"), QString("3"));
        QCOMPARE(test::read_id3(export_folder + "/01 Eingang.mp3").pictures.size(), 1);

        const QStringList statuses{test::rows(*app)->status(0), test::rows(*app)->status(1),
                                   test::rows(*app)->status(2), test::rows(*app)->status(3)};
        QCOMPARE(statuses, (QStringList{"Fertig", "Fertig", "Fertig", "Fehler"}));
        QCOMPARE(test::widget<QLabel>(*app, "progress_text")->text(), QString("4 / 4"));
        for (const QString& count : counts) {
            QVERIFY2(count.isEmpty() || count == "Konvertierung gestartet..." ||
                         count.section(" / ", 0, 0).toInt() <= 4,
                     qPrintable(count));
        }
        QCOMPARE(status_line(*app)->text(), QString("Bereit"));
        QVERIFY(test::widget<QPushButton>(*app, "convert")->isEnabled());
        QCOMPARE(test::widget<QPushButton>(*app, "convert")->text(), QString(" Konvertieren"));

        const Json history = Json::parse(read_file(config::HISTORY_FILE()).toStdString());
        const Json& entry = history.back();
        QCOMPARE(QString::fromStdString(entry["ordner"]), QDir::toNativeSeparators(export_folder));
        QCOMPARE(entry["dateien"].size(), size_t(3));
        QCOMPARE(json_text(config::load_settings(), "last_export_dir", {}),
                 QDir::toNativeSeparators(export_folder));

        const ScriptedDialogs::Message& summary = dialogs->messages.last();
        QCOMPARE(summary.kind, QString("question"));
        QCOMPARE(summary.title, QString("Fertig"));
        QCOMPARE(summary.text,
                 QString("3 Dateien konvertiert.\n1 Fehler:\n  04 Notiz.wav: Dauer der Datei "
                         "konnte nicht ermittelt werden: 04 Notiz.wav\n\nProgramm schließen?"));
        config::save_settings(config::DEFAULT_SETTINGS());
    }

    void seven_failures_list_five() {
        auto [dialogs, app] = ready_window();
        QStringList picked;
        for (int i = 1; i <= 7; ++i) {
            picked << work_.filePath(QString("kaputt/f%1.wav").arg(i));
            write_file(picked.last(), "kein Audio");
        }
        dialogs->files.enqueue(picked);
        app->_pick_files();
        dialogs->dialog_scripts.enqueue(confirm());
        app->_convert();
        wait_for_the_end(*app);
        const QStringList lines = dialogs->messages.last().text.split('\n');
        QCOMPARE(lines.mid(0, 2), (QStringList{"0 Dateien konvertiert.", "7 Fehler:"}));
        // Five of the seven, in the order they finished.
        const QStringList listed = lines.mid(2, 5);
        QCOMPARE(QSet<QString>(listed.begin(), listed.end()).size(), 5);
        for (const QString& line : listed) {
            const QString name = line.mid(2, 6);
            QCOMPARE(line,
                     "  " + name + ": Dauer der Datei konnte nicht ermittelt werden: " + name);
        }
        QCOMPARE(lines.mid(7), (QStringList{"", "Programm schließen?"}));
        const Json history = Json::parse(read_file(config::HISTORY_FILE()).toStdString());
        QVERIFY(history.back()["dateien"] == Json::array());
    }

    void preconditions_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("warning");
        QTest::newRow("no files") << "no files"
                                  << "Bitte zuerst Dateien auswählen.";
        QTest::newRow("ffmpeg missing") << "ffmpeg missing"
                                        << "FFmpeg wurde nicht gefunden. Bitte FFmpeg "
                                           "installieren oder neben das Programm legen.";
        QTest::newRow("run going") << "running"
                                   << "";
    }

    void preconditions() {
        QFETCH(QString, situation);
        QFETCH(QString, warning);
        const QByteArray saved_path = qgetenv("PATH");
        QTemporaryDir empty;
        if (situation == "ffmpeg missing") {
            qputenv("PATH", empty.path().toLocal8Bit());
        }
        auto [dialogs, app] =
            test::make_window(gui::make_update_service(), test::batch_until_stopped);
        // The search at start-up has ended, with or without FFmpeg.
        QTRY_VERIFY_WITH_TIMEOUT(
            !test::widget<QLabel>(*app, "status")->text().startsWith("FFmpeg wird"), 30000);
        if (situation != "no files") {
            dialogs->files.enqueue({event_folder_ + "/01 Eingang.wav"});
            app->_pick_files();
        }
        if (situation == "running") {
            test::start_run(*app);
        }
        dialogs->dialog_scripts.enqueue(confirm());
        app->_convert();
        qputenv("PATH", saved_path);
        QCOMPARE(dialogs->dialog_scripts.size(), 1); // no dialog opened
        QCOMPARE(dialogs->messages.size(), warning.isEmpty() ? 0 : 1);
        if (!warning.isEmpty()) {
            QCOMPARE(dialogs->messages[0].kind, QString("warning"));
            QCOMPARE(dialogs->messages[0].text, warning);
        }
    }

    // A cover that exists but cannot be embedded is explained in German when the dialog is
    // confirmed; the dialog stays open for a correction and nothing is created.
    void unusable_cover_is_explained_at_the_dialog_data() { test::unusable_cover_rows(false); }

    void unusable_cover_is_explained_at_the_dialog() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        const QTemporaryDir folder;
        const QString cover = test::make_unusable_cover(folder.path(), kind);
        auto [dialogs, app] = ready_window();
        dialogs->files.enqueue({event_folder_ + "/01 Eingang.wav"});
        app->_pick_files();
        bool accepted = true;
        dialogs->dialog_scripts.enqueue([&](QDialog& dialog) {
            auto& meta = static_cast<MetadataDialog&>(dialog);
            meta.cover_entry->setText(cover);
            meta.start_button->click();
            accepted = meta.result() == QDialog::Accepted;
            return false; // the user gives up after reading the warning
        });
        app->_convert();

        QVERIFY(!accepted);
        QCOMPARE(dialogs->messages.size(), 1);
        QCOMPARE(dialogs->messages[0].kind, QString("warning"));
        QVERIFY2(dialogs->messages[0].text.startsWith("Das Cover-Bild " + message),
                 qPrintable(dialogs->messages[0].text));
        QCOMPARE(QDir::current().entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    // FFmpeg installed while the program runs: the next " Konvertieren" finds it.
    void ffmpeg_looked_for_again_on_the_next_click() {
        const QByteArray saved_path = qgetenv("PATH");
        QTemporaryDir empty;
        qputenv("PATH", empty.path().toLocal8Bit());
        auto [dialogs, app] = test::make_window();
        QTRY_VERIFY_WITH_TIMEOUT(status_line(*app)->text().startsWith("FFmpeg-Fehler"), 30000);
        dialogs->files.enqueue({event_folder_ + "/01 Eingang.wav"});
        app->_pick_files();
        dialogs->dialog_scripts.enqueue([](QDialog&) { return false; });
        app->_convert();
        QCOMPARE(dialogs->messages.size(), 1);
        QCOMPARE(dialogs->messages[0].title, QString("FFmpeg"));
        QVERIFY(dialogs->messages[0].text.startsWith("FFmpeg wurde nicht gefunden."));
        QCOMPARE(dialogs->dialog_scripts.size(), 1); // no metadata dialog

        qputenv("PATH", saved_path); // installed meanwhile
        app->_convert();
        QCOMPARE(dialogs->dialog_scripts.size(), 0); // the metadata dialog opened
        QCOMPARE(dialogs->messages.size(), 1);
        QCOMPARE(status_line(*app)->text(), QString("Bereit"));
        QVERIFY(app->ffmpeg_ready());
    }

    // Enter in any entry confirms like " Konvertieren starten", Escape cancels; the cover
    // picker opens from its button only.
    void metadata_dialog_keys_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("enter in the artist") << "artist" << int(Qt::Key_Return) << true;
        QTest::newRow("enter in the cover") << "cover" << int(Qt::Key_Return) << true;
        QTest::newRow("keypad enter in the event") << "event" << int(Qt::Key_Enter) << true;
        QTest::newRow("escape in the year") << "year" << int(Qt::Key_Escape) << false;
    }

    void metadata_dialog_keys() {
        QFETCH(QString, entry);
        QFETCH(int, key);
        QFETCH(bool, accepted);
        auto [dialogs, app] = ready_window();
        dialogs->file.enqueue(cover_);
        const icons::IconSet icons;
        MetadataDialog dialog(app.get(), icons, *dialogs,
                              {.artist = "Chor", .type = "Gottesdienst", .date_part = "260406Mo"},
                              true);
        dialog.show();
        const QMap<QString, QLineEdit*> entries{{"artist", dialog.artist_entry},
                                                {"cover", dialog.cover_entry},
                                                {"event", dialog.event_entry},
                                                {"year", dialog.year_entry}};
        QLineEdit* focused = entries.value(entry);
        focused->setFocus();
        QTest::keyClick(focused, Qt::Key(key));
        QCOMPARE(dialog.isVisible(), false);
        QCOMPARE(dialog.result(), int(accepted ? QDialog::Accepted : QDialog::Rejected));
        QCOMPARE(dialogs->file.size(), 1); // the cover picker was not asked
        QCOMPARE(dialog.record().has_value(), accepted);
        if (accepted) {
            QCOMPARE(dialog.record()->artist, QString("Chor"));
        }
    }

    // The type comes from the chosen button, whatever its label shows: an accelerator or a
    // blank in the visible text does not reach the record.
    void metadata_type_by_button_data() {
        QTest::addColumn<QString>("label");
        QTest::newRow("accelerator") << "&Hochzeit";
        QTest::newRow("leading blank") << " Hochzeit";
        QTest::newRow("another word") << "Trauung";
    }

    void metadata_type_by_button() {
        QFETCH(QString, label);
        auto [dialogs, app] = ready_window();
        const icons::IconSet icons;
        MetadataDialog dialog(app.get(), icons, *dialogs,
                              {.type = "Hochzeit", .date_part = "260406Mo"}, true);
        QAbstractButton* chosen = dialog.type_group->checkedButton();
        QVERIFY(chosen);
        chosen->setText(label);
        dialog.start_button->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(dialog.record());
        QCOMPARE(dialog.record()->type, QString("Hochzeit"));
    }

    void cancelling_creates_and_saves_nothing_data() {
        QTest::addColumn<bool>("at_folder_dialog");
        QTest::newRow("metadata dialog") << false;
        QTest::newRow("export folder dialog") << true;
    }

    void cancelling_creates_and_saves_nothing() {
        QFETCH(bool, at_folder_dialog);
        auto [dialogs, app] = ready_window();
        dialogs->folders.enqueue(event_folder_);
        app->_pick_folder();
        // The pick stores where it was made; cancelling the run must store nothing more.
        const QByteArray settings_before = read_file(config::SETTINGS_FILE());
        if (at_folder_dialog) {
            dialogs->dialog_scripts.enqueue(
                confirm([](MetadataDialog& d) { choose_type(d, "Sonstiges"); }));
        } else {
            dialogs->dialog_scripts.enqueue([](QDialog&) { return false; });
        }
        app->_convert();
        QVERIFY(!app->is_converting());
        QCOMPARE(dialogs->folder_titles.mid(1),
                 at_folder_dialog ? QStringList{"Export-Ordner wählen"} : QStringList{});
        QCOMPARE(QDir::current().entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        QCOMPARE(read_file(config::SETTINGS_FILE()), settings_before);
    }

    void other_type_writes_into_the_chosen_folder() {
        auto [dialogs, app] = ready_window();
        dialogs->files.enqueue({event_folder_ + "/Teil2/03 Lied.wav"});
        app->_pick_files();
        const QString chosen = QDir::current().filePath("eigener Ordner");
        QDir().mkpath(chosen);
        dialogs->folders.enqueue(chosen);
        dialogs->dialog_scripts.enqueue(
            confirm([](MetadataDialog& d) { choose_type(d, "Sonstiges"); }));
        app->_convert();
        wait_for_the_end(*app);
        QCOMPARE(files_below(chosen), QStringList{"03 Lied.mp3"});
    }

    // Two recordings of one name in different sub-folders; only the second fails, and only
    // its row may show it.
    void failure_marks_its_own_row() {
        const QString root = work_.filePath("doppelt");
        make_wav_in(root + "/A/Predigt.wav");
        write_file(root + "/B/Predigt.wav", "kein Audio");
        auto [dialogs, app] = ready_window();
        // Picked one by one, the two keep the picker's order: the failing one is second.
        dialogs->files.enqueue({root + "/A/Predigt.wav", root + "/B/Predigt.wav"});
        app->_pick_files();
        dialogs->dialog_scripts.enqueue(confirm());
        app->_convert();
        wait_for_the_end(*app);
        QCOMPARE(test::rows(*app)->status(0), QString("Fertig"));
        QCOMPARE(test::rows(*app)->status(1), QString("Fehler"));
    }

    // While the metadata dialog of one attempt is open, " Konvertieren" starts nothing.
    void one_attempt_at_a_time() {
        auto [dialogs, app] = ready_window();
        dialogs->files.enqueue({event_folder_ + "/01 Eingang.wav"});
        app->_pick_files();
        App* window = app.get();
        ScriptedDialogs* script = dialogs;
        int dialogs_opened = 0;
        dialogs->dialog_scripts.enqueue([&](QDialog&) {
            ++dialogs_opened;
            script->dialog_scripts.enqueue([&](QDialog&) {
                ++dialogs_opened;
                return false;
            });
            window->_convert(); // a second click while the dialog is open
            return false;
        });
        app->_convert();
        QCOMPARE(dialogs_opened, 1);
        QVERIFY(!app->is_converting());
    }

    void pickers_disabled_during_a_run() {
        auto [dialogs, app] = ready_window();
        dialogs->files.enqueue({event_folder_ + "/01 Eingang.wav"});
        app->_pick_files();
        QList<QPushButton*> pickers;
        for (QPushButton* button : app->findChildren<QPushButton*>()) {
            if (button->text() == " Dateien" || button->text() == " Ordner") {
                pickers << button;
            }
        }
        QCOMPARE(pickers.size(), 2);
        dialogs->dialog_scripts.enqueue(confirm());
        app->_convert();
        QVERIFY(!pickers[0]->isEnabled() && !pickers[1]->isEnabled());
        wait_for_the_end(*app);
        QVERIFY(pickers[0]->isEnabled() && pickers[1]->isEnabled());
    }

    void export_folder_or_settings_that_cannot_be_written_data() {
        QTest::addColumn<QString>("blocked");
        QTest::addColumn<QString>("message_start");
        QTest::newRow("export folder") << "folder"
                                       << "Der Export-Ordner ";
        QTest::newRow("settings.json") << "settings"
                                       << "Die Datei ";
    }

    void export_folder_or_settings_that_cannot_be_written() {
        QFETCH(QString, blocked);
        QFETCH(QString, message_start);
        auto [dialogs, app] = ready_window();
        dialogs->files.enqueue({event_folder_ + "/01 Eingang.wav"});
        app->_pick_files();
        if (blocked == "folder") {
            write_file("gottesdienste", "eine Datei im Weg");
        } else {
            QFile::remove(config::SETTINGS_FILE());
            QDir().mkpath(config::SETTINGS_FILE()); // a folder where the file belongs
        }
        dialogs->dialog_scripts.enqueue(confirm());
        app->_convert();
        QDir().rmdir(config::SETTINGS_FILE());
        QVERIFY(!app->is_converting());
        QCOMPARE(dialogs->messages.size(), 1);
        QCOMPARE(dialogs->messages[0].kind, QString("error"));
        QVERIFY2(dialogs->messages[0].text.startsWith(message_start),
                 qPrintable(dialogs->messages[0].text));
        QCOMPARE(test::rows(*app)->status(0), QString("Wartet"));
    }

    void batch_without_completion_returns_to_idle() {
        auto [dialogs, app] = ready_window();
        dialogs->files.enqueue({event_folder_ + "/01 Eingang.wav"});
        app->_pick_files();
        dialogs->dialog_scripts.enqueue(confirm());
        const QByteArray saved_path = qgetenv("PATH");
        QTemporaryDir empty;
        qputenv("PATH", empty.path().toLocal8Bit()); // FFmpeg is gone since start-up
        app->_convert();
        QTRY_VERIFY_WITH_TIMEOUT(!app->is_converting(), 30000);
        qputenv("PATH", saved_path);
        QVERIFY(
            status_line(*app)->text().startsWith("FFmpeg-Fehler: FFmpeg wurde nicht gefunden."));
        QVERIFY(test::widget<QPushButton>(*app, "convert")->isEnabled());
    }

    // Earlier entries are never written over: an unreadable history is moved aside, and the
    // summary says where to.
    void unreadable_history_is_moved_aside_and_reported() {
        auto [dialogs, app] = ready_window();
        dialogs->files.enqueue({event_folder_ + "/01 Eingang.wav"});
        app->_pick_files();
        dialogs->dialog_scripts.enqueue(confirm());
        const QByteArray history = read_file(config::HISTORY_FILE());
        write_file(config::HISTORY_FILE(), "[{\"datum\": ");
        app->_convert();
        wait_for_the_end(*app);
        const QStringList lines = dialogs->messages.last().text.split('\n');
        const QRegularExpressionMatch moved =
            QRegularExpression("^Der bisherige Verlauf war unlesbar und wurde nach (.*history\\."
                               "json\\.unlesbar-[-0-9]+) verschoben; ein neuer Verlauf wurde "
                               "begonnen\\.$")
                .match(lines.value(1));
        QVERIFY2(moved.hasMatch(), qPrintable(lines.value(1)));
        QCOMPARE(read_file(moved.captured(1)), QByteArray("[{\"datum\": "));
        QCOMPARE(Json::parse(read_file(config::HISTORY_FILE()).toStdString()).size(), size_t(1));
        QFile::remove(moved.captured(1));
        write_file(config::HISTORY_FILE(), history);
    }

    void history_that_cannot_be_written_is_reported() {
        auto [dialogs, app] = ready_window();
        dialogs->files.enqueue({event_folder_ + "/01 Eingang.wav"});
        app->_pick_files();
        dialogs->dialog_scripts.enqueue(confirm());
        const QByteArray history = read_file(config::HISTORY_FILE());
        QFile::remove(config::HISTORY_FILE());
        QDir().mkpath(config::HISTORY_FILE());
        app->_convert();
        wait_for_the_end(*app);
        QDir().rmdir(config::HISTORY_FILE());
        write_file(config::HISTORY_FILE(), history);
        const QStringList lines = dialogs->messages.last().text.split('\n');
        QCOMPARE(lines[0], QString("1 Dateien konvertiert."));
        QVERIFY2(lines[1].startsWith("Der Verlauf konnte nicht gespeichert werden: "),
                 qPrintable(lines[1]));
        QCOMPARE(lines.last(), QString("Programm schließen?"));
    }

    void closing_during_a_run_stops_it() {
        const QString root = work_.filePath("lang");
        for (int i = 1; i <= 3; ++i) {
            make_wav_in(root + QString("/lang%1.wav").arg(i), 300.0);
        }
        auto [dialogs, app] = ready_window();
        dialogs->folders.enqueue(root);
        app->_pick_folder();
        dialogs->dialog_scripts.enqueue(confirm([](MetadataDialog& d) {
            d.date_entry->setText("261224Do");
            d.event_entry->setText("Heiligabend");
        }));
        app->show();
        app->_convert();
        QTRY_VERIFY_WITH_TIMEOUT(test::rows(*app)->status(0).endsWith('%'), 30000);
        QVERIFY(ffmpeg_children() > 0);
        dialogs->answers.enqueue(true);
        QVERIFY(app->close());
        QCOMPARE(ffmpeg_children(), 0);
        QCOMPARE(files_below("gottesdienste/261224Do Heiligabend"), QStringList());
    }

    void metadata_switches_data() {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }

    void metadata_switches() {
        QFETCH(bool, enabled);
        Json stored = config::load_settings();
        stored["metadata"]["auto_track_number"] = enabled;
        stored["metadata"]["auto_album_from_folder"] = enabled;
        config::save_settings(stored);
        auto [dialogs, app] = ready_window();
        dialogs->folders.enqueue(event_folder_);
        app->_pick_folder();
        QString proposed_album;
        QString album_after_typing;
        dialogs->dialog_scripts.enqueue(confirm([&](MetadataDialog& d) {
            proposed_album = d.album_entry->text();
            QTest::keyClick(d.event_entry, Qt::Key_X);
            album_after_typing = d.album_entry->text();
        }));
        app->_convert();
        wait_for_the_end(*app);
        const QString album = metadata::generate_album_name("Ostermontagx");
        QCOMPARE(proposed_album.isEmpty(), !enabled);
        QCOMPARE(album_after_typing, enabled ? album : QString());
        const test::Id3Snapshot tag =
            test::read_id3("gottesdienste/260406Mo Ostermontagx/02 Predigt.mp3");
        QCOMPARE(tag.text("TRCK"), enabled ? QString("2") : QString());
    }
};

QTEST_MAIN(TestConversionRun)
#include "test_conversion_run.moc"
