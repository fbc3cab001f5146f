// Not a test: shows the window in a scripted state and saves a screenshot of it, for the
// README and for looking at the window by eye (scripts/screenshots runs it under Xvfb).
//   window_shots main OUT.png       the window with a picked folder
//   window_shots metadata OUT.png   the metadata dialog over it
//   window_shots metadata-refused OUT.png  the same with a refused Datum
//   window_shots running OUT.png    the window while a run converts
//   window_shots settings-TAB OUT.png  the settings dialog on one of its tabs
//   window_shots failed OUT.png     the window after a run in which one file failed
//   window_shots stopped OUT.png    the window after " Abbrechen" cut a run short
//   window_shots summary OUT.png    the summary and question at the end of a run
//   window_shots rerun-question OUT.png  the question before converting a list again after
//                                   the loudness setting changed
//   window_shots summary-skipped OUT.png the summary of a run that kept every output
//   window_shots folder OUT.png     the folder picker
//   window_shots update-failed OUT.png  a check against the built-in placeholder server
//   window_shots history OUT.png    the history of the runs over it
//   window_shots focus OUT.png      the window with the keyboard focus on " Konvertieren"
//   window_shots settings-focus OUT.png  the settings dialog's Audio tab, the keyboard
//                                   focus on its format menu
//   window_shots card OUT.png       a recorder's card picked: a recording in three parts as one
//                                   row, a desk's multitrack, the leftovers skipped
//   window_shots card-metadata OUT.png  the metadata dialog over it, with the choice of
//                                   channels and the joining of parts
// A third argument "Light" or "System" shows the window in that appearance instead of
// "Dark".
#include "scripted_dialogs.h"
#include "test_support.h"
#include "wavrel_converter/conversion/loudness.h"
#include "wavrel_converter/gui/app.h"
#include "wavrel_converter/gui/dialogs.h"
#include "wavrel_converter/gui/history_dialog.h"
#include "wavrel_converter/gui/metadata_dialog.h"
#include "wavrel_converter/gui/qt_translations.h"
#include "wavrel_converter/gui/summary_dialog.h"
#include "wavrel_converter/run/export_run.h"
#include "wavrel_converter/storage/config.h"
#include "wavrel_converter/storage/output_settings.h"
#include "window_fixture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <span>

using namespace wavrel;

namespace {

const char* const RECORDINGS[] = {"01 Eingang.wav",        "02 Lied 1.wav",        "03 Predigt.wav",
                                  "Teil 2/04 Zeugnis.wav", "Teil 2/05 Lied 2.wav", "06 Segen.wav"};

// The settings dialog's tabs, in their order, as modes of this tool.
const QStringList SETTINGS_TABS{"settings-general", "settings-audio", "settings-metadata",
                                "settings-export"};

// Stored settings that fill the metadata tab as a user would have it.
void store_example_settings(const QString& cover) {
    Json settings = config::load_settings();
    settings["metadata"]["artist"] = "Gemeinde Musikteam";
    settings["metadata"]["cover"] = to_utf8(cover);
    config::save_settings(settings);
}

void store_appearance(const QString& appearance) {
    Json settings = config::load_settings();
    settings["appearance_mode"] = to_utf8(appearance);
    config::save_settings(settings);
}

// Runs of a few Sundays into export folders below `root`; the oldest folder was moved away.
void store_example_history(const QString& root) {
    const QStringList events{"260329So Palmsonntag", "260403Fr Karfreitag", "260405So Ostersonntag",
                             "260406Mo Ostermontag", "260412So Gottesdienst"};
    Json history = Json::array();
    QDateTime finished(QDate(2026, 3, 29), QTime(12, 41));
    for (qsizetype n = 0; n < events.size(); ++n) {
        const QString folder = root + "/gottesdienste/" + events[n];
        if (n > 0) {
            QDir().mkpath(folder);
        }
        QStringList names;
        for (qsizetype i = 0; i < 6 + n * 2; ++i) {
            names << QString("%1 Lied.mp3").arg(i + 1, 2, 10, QChar('0'));
        }
        history.push_back(config::history_entry(finished.addDays(n * 3), folder, names));
    }
    QFile file(config::HISTORY_FILE());
    file.open(QIODevice::WriteOnly);
    file.write(written_json(history));
}

void save_screen(const QString& path) {
    QApplication::primaryScreen()->grabWindow(0).save(path);
}

// Lets the event loop run, so windows are laid out and painted.
void settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

// A recorder's card: a recording its recorder split into three parts, a desk's 16 tracks
// without channel positions, a macOS companion file and a deleted take in the trash.
void make_card(const QString& folder) {
    constexpr qint64 TEN_O_CLOCK = 44100LL * 36000;
    for (int part = 0; part < 3; ++part) {
        test::make_timed_part(QString("%1/ZOOM000%2.WAV").arg(folder).arg(part + 1), 1.0,
                              TEN_O_CLOCK + 44100 * part);
    }
    test::make_desk_wav(folder + "/X32 Mehrspur.wav", QList<int>(16, 440), 0.5);
    QFile companion(folder + "/._ZOOM0001.WAV");
    companion.open(QIODevice::WriteOnly);
    companion.write(QByteArray("\x00\x05\x16\x07", 4) + QByteArray(4092, '\0'));
    companion.close();
    QDir().mkpath(folder + "/.Trashes/501");
    test::make_wav(folder + "/.Trashes/501/ZOOM0000.WAV", 0.5);
}

// Answers like the scripted dialogs, but shows the program's real question box, saves the
// screen while it is open and then leaves it with Escape.
class QuestionShot final : public test::ScriptedDialogs {
public:
    explicit QuestionShot(QString out) : out_(std::move(out)) {}
    int choose(QWidget* parent, const QString& title, const QString& text,
               const QStringList& buttons, int default_button) override {
        QTimer::singleShot(800, [this] {
            QWidget* box = QApplication::activeModalWidget();
            if (box == nullptr) {
                qFatal("the question was not shown");
            }
            box->move(160, 380);
            settle(500);
            save_screen(out_);
            QTest::keyClick(box, Qt::Key_Escape);
        });
        return gui::make_qt_dialogs()->choose(parent, title, text, buttons, default_button);
    }

private:
    QString out_;
};

// Outputs of the first four recordings lie in the export folder already, made by an earlier
// run with the loudness left as recorded; the settings now ask for -16 LUFS.
void converted_before_with_other_settings() {
    converter::AudioSettings before;
    before.loudness_target = "aus";
    converter::ExportMetadata meta;
    meta.type = "Gottesdienst";
    meta.date_part = "260406Mo";
    meta.event = "Ostermontag";
    const QString export_folder = *export_run::planned_export_folder(config::load_settings(), meta);
    QList<output_settings::Written> written;
    for (const char* name : std::span(RECORDINGS).first(4)) {
        const QString output = export_folder + "/" + QString(name).replace(".wav", ".mp3");
        QDir().mkpath(QFileInfo(output).absolutePath());
        QFile(output).open(QIODevice::WriteOnly);
        written.append({output, output_settings::made_with(before)});
    }
    output_settings::remember(written);
    config::save_settings({{"audio", {{"loudness_target", "-16"}}}});
}

// Starts a run as the user does once FFmpeg is ready: " Konvertieren", then " Konvertieren
// starten" in the metadata dialog.
void start_run(gui::App& window, test::ScriptedDialogs& script) {
    while (!window.ffmpeg_ready()) {
        settle(100);
    }
    script.dialog_scripts.enqueue([](QDialog& dialog) {
        static_cast<gui::MetadataDialog&>(dialog).start_button->click();
        return dialog.result() == QDialog::Accepted;
    });
    window._convert();
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    gui::install_qt_translations();
    const QStringList args = application.arguments();
    if (args.size() != 3 && args.size() != 4) {
        qWarning("usage: window_shots main|metadata|metadata-refused|running|failed|stopped|"
                 "settings-TAB|summary|summary-skipped|rerun-question|folder|update-failed|history|"
                 "focus|settings-focus OUT.png "
                 "[Dark|Light|System]");
        return 2;
    }
    const QString mode = args[1];
    const qsizetype settings_tab = SETTINGS_TABS.indexOf(mode);
    const QString out = QFileInfo(args[2]).absoluteFilePath();
    test::TemporaryHome home;
    config::initialize();

    QTemporaryDir tree;
    QDir::setCurrent(tree.path());
    const bool card = mode.startsWith("card");
    const QString folder = tree.filePath("260406Mo Ostermontag");
    if (card) {
        make_card(folder);
    }
    for (const char* name : card ? std::span<const char* const>() : RECORDINGS) {
        const QString path = folder + "/" + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (mode == "stopped" &&
            (path.endsWith("01 Eingang.wav") || path.endsWith("02 Lied 1.wav"))) {
            test::make_wav(path, 5.0); // these two finish before the stop
        } else if (mode == "running" || mode == "stopped") {
            test::make_wav(path, 90.0);
        } else if ((mode == "failed" && !path.endsWith("02 Lied 1.wav")) ||
                   mode == "rerun-question" || mode == "summary-skipped") {
            test::make_wav(path, 5.0);
        } else {
            QFile(path).open(QIODevice::WriteOnly);
        }
    }

    if (settings_tab >= 0) {
        store_example_settings("/home/gemeinde/Bilder/Cover Gottesdienst.jpg");
    }
    if (args.size() == 4) {
        store_appearance(args[3]);
    }
    if (mode == "rerun-question") {
        converted_before_with_other_settings();
    }
    std::unique_ptr<test::ScriptedDialogs> dialogs;
    if (mode == "rerun-question") {
        dialogs = std::make_unique<QuestionShot>(out);
    } else {
        dialogs = std::make_unique<test::ScriptedDialogs>();
    }
    test::ScriptedDialogs* script = dialogs.get();
    script->folders.enqueue(folder);
    gui::App window(std::move(dialogs));
    window.move(0, 0);
    window.show();
    window._pick_folder();
    settle(1500); // FFmpeg is found meanwhile

    if (mode == "focus") {
        QApplication::setActiveWindow(&window);
        window.findChild<QPushButton*>("convert")->setFocus(Qt::TabFocusReason);
        settle(300);
        save_screen(out);
    } else if (mode == "settings-focus") {
        script->dialog_scripts.enqueue([&](QDialog& dialog) {
            dialog.findChild<QTabWidget*>("tabs")->setCurrentIndex(1);
            dialog.move(0, 0);
            dialog.show();
            QApplication::setActiveWindow(&dialog);
            dialog.findChild<QWidget*>("fmt")->setFocus(Qt::TabFocusReason);
            settle(800);
            save_screen(out);
            return false;
        });
        window._open_settings();
    } else if (mode == "main") {
        test::rows(window)->set_status(0, "Fertig", &config::Palette::success);
        test::rows(window)->set_progress(0, 1.0);
        test::rows(window)->set_status(1, "42%", &config::Palette::accent);
        test::rows(window)->set_progress(1, 0.42);
        settle(300);
        save_screen(out);
    } else if (mode == "card") {
        settle(300);
        save_screen(out);
    } else if (mode == "metadata" || mode == "metadata-refused" || mode == "card-metadata") {
        script->dialog_scripts.enqueue([&](QDialog& dialog) {
            if (mode == "metadata-refused") {
                // A weekday that does not match the date: explained under the field.
                static_cast<gui::MetadataDialog&>(dialog).date_entry->setText("260406Di");
            }
            dialog.move(140, 150);
            dialog.show();
            settle(800);
            save_screen(out);
            return false;
        });
        window._convert();
    } else if (mode == "running") {
        start_run(window, *script);
        settle(5000);
        save_screen(out);
    } else if (mode == "failed" || mode == "stopped") {
        // A real run; its summary is answered "Nein" (no script left), so the window stays.
        start_run(window, *script);
        if (mode == "stopped") {
            while (test::rows(window)->status(1) != "Fertig" ||
                   !test::rows(window)->status(2).endsWith('%')) {
                settle(100);
            }
            settle(1000);
            window._stop_run();
        }
        while (window.is_converting()) {
            settle(100);
        }
        settle(300);
        if (mode == "failed") {
            // The reason, as the pointer resting on the failed row shows it.
            auto* list = window.findChild<QListView*>("scroll");
            const QModelIndex failed = test::rows(window)->index(1);
            QToolTip::showText(
                list->viewport()->mapToGlobal(list->visualRect(failed).center() + QPoint(60, 0)),
                test::rows(window)->tooltip(1), list);
            settle(500);
        }
        save_screen(out);
    } else if (mode == "rerun-question") {
        start_run(window, *script);
    } else if (mode == "summary-skipped") {
        QList<converter::FailedFile> kept;
        gui::FileListModel* rows = test::rows(window);
        for (int row = 0; row < rows->rowCount(); ++row) {
            QString name =
                QFileInfo(rows->data(rows->index(row), Qt::DisplayRole).toString()).fileName();
            kept.append({name.replace(".wav", ".mp3"), "schon vorhanden", row,
                         converter::Outcome::skipped});
            rows->set_status(row, "Übersprungen", &config::Palette::muted);
            rows->set_progress(row, 1.0);
        }
        const icons::IconSet icons;
        gui::SummaryDialog dialog(
            &window, *script, icons.folder.icon(), export_run::summary_title({}, kept),
            export_run::summary_head({}, kept), {},
            "/home/gemeinde/Aufnahmen/gottesdienste/260406Mo Ostermontag", {});
        dialog.show();
        dialog.move(200, 380); // below the rows, which read "Übersprungen"
        settle(800);
        save_screen(out);
    } else if (mode == "update-failed") {
        window._check_updates();
        while (!window.findChild<QPushButton*>("update")->isEnabled()) {
            settle(100);
        }
        settle(300);
        save_screen(out);
    } else if (mode == "summary" || mode == "folder") {
        test::rows(window)->set_status(0, "Fertig", &config::Palette::success);
        test::rows(window)->set_progress(0, 1.0);
        test::rows(window)->set_status(1, "Fehler", &config::Palette::error);
        // Shown as the program shows them, without waiting for an answer.
        std::unique_ptr<QDialog> dialog;
        if (mode == "summary") {
            const QStringList succeeded{"01 Eingang.mp3", "03 Predigt.mp3", "04 Zeugnis.mp3",
                                        "05 Lied 2.mp3"};
            const QList<converter::FailedFile> failed{
                {"02 Lied 1.wav", "FFmpeg-Fehler (Code 1) bei: 02 Lied 1.wav", 1},
                {"06 Segen.wav", "Dauer der Datei konnte nicht ermittelt werden: 06 Segen.wav", 5}};
            gui::FileListModel* rows = test::rows(window);
            for (int row = 0; row < rows->rowCount(); ++row) {
                const QString shown = rows->data(rows->index(row), Qt::DisplayRole).toString();
                const bool failure =
                    shown.endsWith("02 Lied 1.wav") || shown.endsWith("06 Segen.wav");
                rows->set_status(row, failure ? "Fehler" : "Fertig",
                                 failure ? &config::Palette::error : &config::Palette::success);
                rows->set_progress(row, failure ? 0.0 : 1.0);
            }
            const icons::IconSet icons;
            dialog = std::make_unique<gui::SummaryDialog>(
                &window, *script, icons.folder.icon(), export_run::summary_title(failed),
                export_run::summary_head(succeeded, failed), failed,
                "/home/gemeinde/Aufnahmen/gottesdienste/260406Mo Ostermontag",
                export_run::note_lines({{"05 Lied 2.mp3", loudness::NOT_MEASURABLE_NOTE, 4}}));
        } else {
            auto picker =
                std::make_unique<QFileDialog>(&window, "Ordner mit Aufnahmen wählen", tree.path());
            picker->setFileMode(QFileDialog::Directory);
            picker->setOption(QFileDialog::ShowDirsOnly);
            dialog = std::move(picker);
        }
        dialog->show();
        dialog->move(mode == "summary" ? 250 : 100, 150);
        settle(800);
        save_screen(out);
    } else if (mode == "history") {
        store_example_history(tree.path());
        script->dialog_scripts.enqueue([&](QDialog& dialog) {
            dialog.move(70, 110);
            dialog.show();
            if (!QTest::qWaitFor(
                    [&] { return static_cast<gui::HistoryDialog&>(dialog).loaded(); })) {
                qFatal("the history was not shown");
            }
            settle(800);
            save_screen(out);
            return false;
        });
        window._open_history();
    } else if (settings_tab >= 0) {
        script->dialog_scripts.enqueue([&](QDialog& dialog) {
            dialog.findChild<QTabWidget*>("tabs")->setCurrentIndex(int(settings_tab));
            dialog.move(190, 60);
            dialog.show();
            settle(800);
            save_screen(out);
            return false;
        });
        window._open_settings();
    }
    script->answers.enqueue(true); // a run still going is cut short
    window.close();
    return 0;
}
