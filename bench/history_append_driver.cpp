// Times one run's history entry being saved (config::save_export_history) on a history of
// 10,000 runs and on one of about 50 MB, against two baselines on the same file in the same
// run: copying its bytes through the same safe write (what any save of it costs at least),
// and the parse-and-rewrite that saving used to be. Rounds are interleaved and each starts
// from the same file; medians are printed.
#include "median.h"
#include "test_support.h"
#include "wavrel_converter/storage/config.h"
#include "wavrel_converter/storage/json_file.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>
#include <functional>

using namespace wavrel;
using bench::median;

namespace {

Json run_entry(int run) {
    QStringList names;
    for (int i = 1; i <= 12; ++i) {
        names << QString("%1 Lied %2.mp3").arg(i, 2, 10, QChar('0')).arg(run);
    }
    return config::history_entry(QDateTime::currentDateTime(),
                                 QString("/srv/aufnahmen/gottesdienste/Lauf %1").arg(run), names);
}

QByteArray history_of(int runs) {
    Json history = Json::array();
    for (int run = 0; run < runs; ++run) {
        history.push_back(run_entry(run));
    }
    return written_json(history);
}

void put_history(const QByteArray& bytes) {
    QFile file(config::HISTORY_FILE());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size()) {
        qFatal("could not write the history");
    }
}

void copy_through_the_safe_write() {
    json_file::locked(config::HISTORY_FILE(), [] {
        const json_file::BytesRead stored = json_file::read_bytes(config::HISTORY_FILE());
        json_file::write_bytes(config::HISTORY_FILE(), {stored.content});
    });
}

void parse_and_rewrite(const Json& entry) {
    json_file::locked(config::HISTORY_FILE(), [&entry] {
        json_file::ReadResult stored = json_file::read(config::HISTORY_FILE());
        stored.document.push_back(entry);
        json_file::write(config::HISTORY_FILE(), stored.document);
    });
}

double milliseconds_of(const QByteArray& history, const std::function<void()>& save) {
    put_history(history);
    QElapsedTimer timer;
    timer.start();
    save();
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    test::TemporaryHome home;
    config::initialize();
    QTextStream out(stdout);
    const Json entry = run_entry(-1);
    for (const auto& [runs, rounds] : {std::pair{10000, 21}, std::pair{100000, 3}}) {
        const QByteArray history = history_of(runs);
        QList<double> appends, copies, rewrites;
        for (int round = 0; round < rounds; ++round) {
            appends << milliseconds_of(history, [&entry] { config::save_export_history(entry); });
            copies << milliseconds_of(history, copy_through_the_safe_write);
            rewrites << milliseconds_of(history, [&entry] { parse_and_rewrite(entry); });
        }
        const double append = median(appends);
        out << QString("%1 runs (%2 MB), median of %3: append %4 ms; copy through the safe "
                       "write %5 ms (append/copy %6); parse and rewrite %7 ms (rewrite/append "
                       "%8)\n")
                   .arg(runs)
                   .arg(double(history.size()) / 1e6, 0, 'f', 1)
                   .arg(rounds)
                   .arg(append, 0, 'f', 1)
                   .arg(median(copies), 0, 'f', 1)
                   .arg(append / median(copies), 0, 'f', 2)
                   .arg(median(rewrites), 0, 'f', 1)
                   .arg(median(rewrites) / append, 0, 'f', 1);
        out.flush();
    }
    return 0;
}
