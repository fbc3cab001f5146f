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

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.size() != 3) {
        qWarning("usage: window_shots main OUT.png");
        return 2;
    }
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
    gui::App window(std::move(dialogs));
    window.move(0, 0);
    window.show();
    window._pick_folder();
    window.rows->set_status(0, "Fertig", QColor(config::T.success));
    window.rows->set_progress(0, 1.0);
    window.rows->set_status(1, "42%", QColor(config::T.accent));
    window.rows->set_progress(1, 0.42);

    QTimer::singleShot(1500, &application, [&] {
        save_screen(out);
        application.quit();
    });
    return application.exec();
}
