// Not a test: shows the window in a scripted state and saves a screenshot of it, for the
// README and for looking at the window by eye (scripts/screenshots runs it under Xvfb).
#include "scripted_dialogs.h"
#include "test_support.h"
#include "wavrel_converter/config.h"
#include "wavrel_converter/gui/app.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

using namespace wavrel;

namespace {

void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
}

void save_screen(const QString& path) {
    QApplication::primaryScreen()->grabWindow(0).save(path);
}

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

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.size() != 3 || (args[1] != "main" && !SETTINGS_TABS.contains(args[1]))) {
        qWarning("usage: window_shots main|settings-general|settings-audio|settings-metadata|"
                 "settings-export OUT.png");
        return 2;
    }
    const qsizetype settings_tab = SETTINGS_TABS.indexOf(args[1]);
    const QString out = QFileInfo(args[2]).absoluteFilePath();
    test::TemporaryHome home;
    config::initialize();

    QTemporaryDir tree;
    const QString folder = tree.filePath("260406Mo Ostermontag");
    for (const char* name : {"01 Eingang.wav", "02 Lied 1.wav", "03 Predigt.wav",
                             "Teil 2/04 Zeugnis.wav", "Teil 2/05 Lied 2.wav", "06 Segen.wav"}) {
        touch(folder + "/" + name);
    }

    auto dialogs = std::make_unique<test::ScriptedDialogs>();
    dialogs->folders.enqueue(folder);
    if (settings_tab >= 0) {
        store_example_settings("/home/gemeinde/Bilder/Cover Gottesdienst.jpg");
        dialogs->dialog_scripts.enqueue([&](QDialog& dialog) {
            dialog.findChild<QTabWidget*>("tabs")->setCurrentIndex(int(settings_tab));
            QTimer::singleShot(1500, &dialog, [&] {
                save_screen(out);
                dialog.reject();
            });
            dialog.exec();
            return false;
        });
    }
    gui::App window(std::move(dialogs));
    window.move(0, 0);
    window.show();
    window._pick_folder();
    window.rows->set_status(0, "Fertig", QColor(config::T.success));
    window.rows->set_progress(0, 1.0);
    window.rows->set_status(1, "42%", QColor(config::T.accent));
    window.rows->set_progress(1, 0.42);

    if (settings_tab >= 0) {
        window.post(300, [&] {
            window._open_settings();
            application.quit();
        });
    } else {
        QTimer::singleShot(1500, &application, [&] {
            save_screen(out);
            application.quit();
        });
    }
    return application.exec();
}
