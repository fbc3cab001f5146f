// Times a folder pick: from the picked folder to the list painted on screen, for a folder
// of empty WAV files, and the same folder walked by `find | sort` as the baseline.
#include "scripted_dialogs.h"
#include "test_support.h"
#include "wavrel_converter/gui/app.h"
#include "wavrel_converter/storage/config.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

using namespace wavrel;

namespace {

// Spread over a few sub-folders, as a recording tree would be.
void make_tree(const QString& root, int count) {
    for (int i = 0; i < count; ++i) {
        const QString folder = QString("%1/Teil %2").arg(root).arg(i % 10);
        if (i < 10) {
            QDir().mkpath(folder);
        }
        QFile(QString("%1/Aufnahme %2.wav").arg(folder).arg(i)).open(QIODevice::WriteOnly);
    }
}

double seconds_of_find(const QString& root) {
    QElapsedTimer timer;
    timer.start();
    QProcess shell;
    shell.start("sh", {"-c", "find \"$1\" -iname '*.wav' | sort -f > /dev/null", "sh", root});
    shell.waitForFinished(-1);
    return timer.nsecsElapsed() / 1e9;
}

double seconds_of_pick(const QString& root) {
    auto dialogs = std::make_unique<test::ScriptedDialogs>();
    dialogs->folders.enqueue(root);
    gui::App window(std::move(dialogs));
    window.show();
    QCoreApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    window._pick_folder();
    window.findChild<QListView*>("scroll")->repaint(); // the list as the user sees it
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    test::TemporaryHome home;
    config::initialize();
    QTextStream out(stdout);
    for (const int count : {10000, 100000}) {
        QTemporaryDir root;
        make_tree(root.path(), count);
        seconds_of_find(root.path()); // warm the file system cache for both
        const double baseline = seconds_of_find(root.path());
        const double pick = seconds_of_pick(root.path());
        out << QString("%1 files: folder pick to list shown %2 s, find|sort %3 s, ratio %4\n")
                   .arg(count)
                   .arg(pick, 0, 'f', 3)
                   .arg(baseline, 0, 'f', 3)
                   .arg(pick / baseline, 0, 'f', 2);
        out.flush();
    }
    return 0;
}
