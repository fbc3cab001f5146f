// Runs one batch as the window does, for bench/batch.sh:
//   wavrel_bench_batch EXPORT_DIR WORKERS INPUT...
// Exits with 1 when a file failed, so that a broken run cannot pass for a fast one.

#include "wavrel_converter/common/error.h"
#include "wavrel_converter/common/json.h"
#include "wavrel_converter/conversion/converter.h"

#include <QCoreApplication>
#include <atomic>
#include <iostream>

using namespace wavrel;
using namespace wavrel::converter;

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() < 3) {
        std::cerr << "usage: wavrel_bench_batch EXPORT_DIR WORKERS INPUT...\n";
        return 2;
    }
    QList<FileEntry> entries;
    for (const QString& input : arguments.mid(2)) {
        entries << FileEntry{input, {}};
    }

    // The window turns every report into a posted row update; keeping the latest percent
    // stands in for that at no cost worth measuring.
    std::atomic<int> latest_percent = 0;
    qsizetype failures = 0;
    try {
        run_batch_conversion(
            {.entries = entries, .export_dir = arguments[0], .max_workers = arguments[1].toInt()},
            [&](int, int percent, const QString&, std::optional<Outcome>) {
                latest_percent = percent;
            },
            [&](const QStringList&, const QList<FailedFile>& failed, const QList<FileNote>&) {
                for (const FailedFile& failure : failed) {
                    std::cerr << to_utf8(failure.name) << ": " << to_utf8(failure.error) << '\n';
                }
                failures = failed.size();
            });
    } catch (const Error& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
