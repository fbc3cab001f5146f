// Times the history view: from opening the dialog to its rows painted, for a history of
// 10,000 runs, against config::read_history on the same file alone as the baseline. A
// history near the size limit shows how long the reading thread works while the window
// stays free.
#include "median.h"
#include "scripted_dialogs.h"
#include "test_support.h"
#include "wavrel_converter/gui/history_dialog.h"
#include "wavrel_converter/storage/config.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTableView>
#include <QTest>
#include <QTextStream>

using namespace wavrel;
using bench::median;

namespace {

// Runs of a dozen files each, into folders of which every tenth still exists.
void write_history(const QString& folders, int runs) {
    Json history = Json::array();
    for (int n = 0; n < runs; ++n) {
        QStringList names;
        for (int i = 1; i <= 12; ++i) {
            names << QString("%1 Lied %2.mp3").arg(i, 2, 10, QChar('0')).arg(n);
        }
        const QString folder = QString("%1/Lauf %2").arg(folders).arg(n);
        if (n % 10 == 0 && runs <= 10000) {
            QDir().mkpath(folder);
        }
        history.push_back(config::history_entry(QDateTime::currentDateTime(), folder, names));
    }
    QFile file(config::HISTORY_FILE());
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(written_json(history));
}

double seconds_of_read() {
    QElapsedTimer timer;
    timer.start();
    const config::History history = config::read_history();
    return timer.nsecsElapsed() / 1e9;
}

struct Opening {
    double until_shown = 0; // the window's thread busy opening the dialog
    double until_rows = 0;  // until the rows are painted
};

Opening seconds_of_view() {
    test::ScriptedDialogs dialogs;
    QElapsedTimer timer;
    timer.start();
    gui::HistoryDialog dialog(nullptr, dialogs);
    dialog.show();
    Opening opening;
    opening.until_shown = timer.nsecsElapsed() / 1e9;
    if (!QTest::qWaitFor([&] { return dialog.loaded(); }, 600000)) {
        qFatal("the history was not shown within ten minutes");
    }
    dialog.findChild<QTableView*>("history")->repaint(); // the rows as the user sees them
    opening.until_rows = timer.nsecsElapsed() / 1e9;
    return opening;
}

// Closing the view while the reading thread still parses.
double seconds_to_close_while_reading() {
    test::ScriptedDialogs dialogs;
    auto dialog = std::make_unique<gui::HistoryDialog>(nullptr, dialogs);
    dialog->show();
    QTest::qWait(200);
    QElapsedTimer timer;
    timer.start();
    dialog.reset();
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    test::TemporaryHome home;
    config::initialize();
    QTemporaryDir folders;
    QTextStream out(stdout);
    for (const int runs : {10000, 150000}) {
        write_history(folders.path(), runs);
        const double megabytes = QFileInfo(config::HISTORY_FILE()).size() / 1e6;
        seconds_of_read(); // warm the file system cache for both
        QList<double> reads, views, shown;
        for (int pair = 0; pair < 5; ++pair) {
            reads << seconds_of_read();
            const Opening opening = seconds_of_view();
            views << opening.until_rows;
            shown << opening.until_shown;
        }
        out << QString("%1 runs (%2 MB): view opened with rows %3 s, read_history alone %4 s, "
                       "ratio %5; window busy opening %6 s, closing while reading %7 s\n")
                   .arg(runs)
                   .arg(megabytes, 0, 'f', 1)
                   .arg(median(views), 0, 'f', 3)
                   .arg(median(reads), 0, 'f', 3)
                   .arg(median(views) / median(reads), 0, 'f', 2)
                   .arg(median(shown), 0, 'f', 3)
                   .arg(seconds_to_close_while_reading(), 0, 'f', 3);
        out.flush();
    }
    return 0;
}
