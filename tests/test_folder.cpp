/*
 * Checks that folders are created reliably and that a failure is told in German with its reason.
 * Each place in the program that creates a folder is run against the same set of obstacles:
 * failure_at triggers the place and returns its message, and the test compares it with one common
 * pattern. The other tests cover repeated and simultaneous creation, and the wording for files on
 * a full or read-only disk. The disk cases use a small mounted disk and are skipped where it
 * cannot be mounted.
 */
#include "system/test_system.h"
#include "test_support.h"
#include "wavrel_converter/common/error.h"
#include "wavrel_converter/common/folder.h"
#include "wavrel_converter/conversion/converter.h"
#include "wavrel_converter/run/export_run.h"
#include "wavrel_converter/storage/config.h"
#include "wavrel_converter/storage/config_detail.h"
#include "wavrel_converter/update/zip_extract.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <optional>
#include <thread>
#include <vector>

using namespace wavrel;

namespace {

// Expects the folder to exist already. A failed check returns from this helper and not from the
// test that called it.
void write_file(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(content) == content.size());
}

// Has `site` create `folder` (which lies in `work`) and answers the failure it reports; the
// test's own home is `home`.
QString failure_at(const QString& site, const QString& folder, const QString& work,
                   const QString& home) {
    if (site == "configuration folder") {
        // The configuration folder of a home in `work` is `folder`.
        test::point_home_at(work);
        const QString text = test::error_text([] { config::_get_config_dir(); });
        // Set back before returning, so that later rows and tests find the home they expect.
        test::point_home_at(home);
        return text;
    }
    if (site == "export folder") {
        return test::error_text([&] { export_run::create_export_folder(folder); });
    }
    // Predigt.wav is never created here: the expected message is about the folder, not about the
    // missing source.
    if (site == "output folder") {
        return test::error_text([&] {
            converter::convert_single_file(QDir(work).filePath("Predigt.wav"),
                                           QDir(folder).filePath("Predigt.mp3"), "ffmpeg",
                                           "ffprobe");
        });
    }
    if (site == "export folder of a batch") {
        // The run goes on and every file fails with the reason.
        QList<converter::FailedFile> failures;
        // One entry with an empty sub-folder, so the output goes directly into the export folder.
        // The callback keeps the failures in a local list, which is read after the run has
        // returned.
        converter::run_batch_conversion(
            {.entries = {{QDir(work).filePath("Predigt.wav"), ""}},
             .export_dir = folder,
             .max_workers = 1},
            {},
            [&](const QStringList&, const QList<converter::FailedFile>& failed,
                const QList<converter::FileNote>&) { failures = failed; });
        // With any other number of failures the answer is empty, which matches no expected
        // message.
        return failures.size() == 1 ? failures.first().error : QString();
    }
    if (site == "unpacked update") {
        const QString file = QDir(work).filePath("neu.txt");
        write_file(file, "neu");
        const QString archive = QDir(work).filePath("update.zip");
        // -j stores the file without its folders, so the entry is called "neu.txt", the name
        // extract asks for below.
        test::run_tool("zip", {"-j", "-q", archive, file});
        return test::error_text([&] {
            archive::ZipArchive(archive).extract("neu.txt", QDir(folder).filePath("neu.txt"));
        });
    }
    // A mistyped site name thus fails the comparison and shows up in its output.
    return "unknown site " + site;
}

} // namespace

class TestFolder : public QObject {
    Q_OBJECT

private:
    test::TemporaryHome home_;

private slots:
    // Asking for a folder that exists is no error, neither for the deepest one nor for a parent
    // that came into being on the way.
    void makes_missing_parents_and_takes_an_existing_folder() {
        QTemporaryDir work;
        const QString folder = work.filePath("a/b/c");
        make_folder(folder);
        QVERIFY(QFileInfo(folder).isDir());
        make_folder(folder);
        make_folder(work.filePath("a"));
        QVERIFY(QFileInfo(folder).isDir());
    }

    // Workers of a batch create the same output folders at the same moment.
    void tolerates_threads_creating_the_same_folders() {
        QTemporaryDir work;
        // Sized before the threads start, so the references to its elements stay valid. Each
        // thread writes only its own string, so no lock is needed.
        std::vector<QString> failures(4);
        {
            // The inner block ends the life of the threads: jthread joins in its destructor, so
            // the strings are read only after all four have finished.
            std::vector<std::jthread> threads;
            for (QString& failure : failures) {
                threads.emplace_back([&work, &failure] {
                    for (int n = 0; n < 50 && failure.isEmpty(); ++n) {
                        // Both markers take the same number: round 7 makes "7/Teil/7". Three new
                        // levels in each round let the threads meet at each of them. The loop
                        // stops at the first failure, which keeps its text.
                        const QString folder = work.filePath(QString("%1/Teil/%1").arg(n));
                        failure = test::error_text([&] { make_folder(folder); });
                    }
                });
            }
        }
        for (const QString& failure : failures) {
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        }
    }

    void every_folder_creation_reports_the_reason_data() {
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("what"); // how the message names the folder
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("reason");

        // The site text selects the branch in failure_at and must match it exactly; the second
        // text is the start of the expected message.
        const QList<std::pair<QString, QString>> sites{
            {"configuration folder", "Der Konfigurationsordner"},
            {"export folder", "Der Export-Ordner"},
            {"output folder", "Der Ordner"},
            {"export folder of a batch", "Der Ordner"},
            {"unpacked update", "Der Ordner"},
        };
        const QList<std::pair<QString, QString>> fixtures{
            {"below a file", system_reason(ENOTDIR)},
            {"file in its place", "Dort liegt bereits eine Datei dieses Namens."},
            {"read-only disk", system_reason(EROFS)},
        };
        // Five sites and three fixtures give 15 rows, named for example "export folder: below a
        // file".
        for (const auto& [site, what] : sites) {
            for (const auto& [fixture, reason] : fixtures) {
                QTest::addRow("%s: %s", qPrintable(site), qPrintable(fixture))
                    << site << what << fixture << reason;
            }
        }
    }

    void every_folder_creation_reports_the_reason() {
        QFETCH(QString, site);
        QFETCH(QString, what);
        QFETCH(QString, fixture);
        QFETCH(QString, reason);
        QTemporaryDir work;
        // Named so that the configuration folder of a home in `work` is `folder` as well.
        const QString folder = work.filePath(test::system::config_folder_in_home());
        // The folder must lie at least two levels below work. With one level the parent would be
        // work itself, and no file could be put in its place.
        const QString parent = QFileInfo(folder).path();
        // Filled only by the rows that need a disk. Declared after work, so it is destroyed before
        // the temporary folder is removed.
        std::optional<test::SmallDisk> disk;
        if (fixture == "below a file") {
            QVERIFY(QDir().mkpath(QFileInfo(parent).path()));
            write_file(parent, "a file, not a folder");
        } else if (fixture == "file in its place") {
            QVERIFY(QDir().mkpath(parent));
            write_file(folder, "a file, not a folder");
        } else {
            // The parent is the mount point and must exist first. The disk covers only this part
            // of work, so the archive for the update can still be written beside it.
            QVERIFY(QDir().mkpath(parent));
            disk.emplace(parent);
            if (!disk->mounted()) {
                QSKIP(qPrintable(disk->reason()));
            }
            QVERIFY(disk->make_read_only());
        }
        // The three values are filled in by one arg call, so a percent sign with a digit in the
        // path would not be taken for a marker.
        QCOMPARE(failure_at(site, folder, work.path(), home_.path()),
                 QString("%1 %2 konnte nicht angelegt werden: %3")
                     .arg(what, QDir::toNativeSeparators(folder), reason));
    }

    // A full or read-only disk is named in German, also where Qt reports the system's
    // English words or only "Unknown error".
    void file_failures_are_worded_in_german_data() {
        QTest::addColumn<bool>("read_only");
        QTest::addColumn<QString>("reason");
        QTest::newRow("full disk") << false << "Kein Platz mehr auf dem Datenträger";
        QTest::newRow("read-only disk") << true << "Der Datenträger ist schreibgeschützt";
    }

    void file_failures_are_worded_in_german() {
        QFETCH(bool, read_only);
        QFETCH(QString, reason);
        QTemporaryDir work;
        test::SmallDisk disk(work.path());
        if (!disk.mounted()) {
            QSKIP(qPrintable(disk.reason()));
        }
        if (read_only) {
            QVERIFY(disk.make_read_only());
        } else {
            disk.fill("voll");
        }
        QFile file(work.filePath("neu.json"));
        const QByteArray content(64 * 1024, 'x');
        // Unbuffered, so that a full disk fails in write itself and not later at a flush or close.
        // On the read-only disk open already fails and write is not reached.
        const bool written = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
                             file.write(content) == content.size();
        // Saved at once, because later calls, even those inside QVERIFY, may overwrite errno.
        const int error = errno;
        QVERIFY(!written);
        QCOMPARE(file_reason(file, error), reason);
    }
};

QTEST_GUILESS_MAIN(TestFolder)
#include "test_folder.moc"
