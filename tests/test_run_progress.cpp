#include "wavrel_converter/run/run_progress.h"

#include <QTest>

using namespace wavrel::converter;

class TestRunProgress : public QObject {
    Q_OBJECT

private slots:
    // Reports as "index:percent", in the order the batch makes them. A sermon of 300 s and
    // three songs of 60 s: counted by files the sermon alone would stand still at 0 % while it
    // converts and weigh a quarter once done.
    void fraction_follows_the_seconds_of_audio_data() {
        QTest::addColumn<int>("total");
        QTest::addColumn<QList<double>>("durations");
        QTest::addColumn<QString>("reports");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<int>("finished");
        const QList<double> sermon_and_songs{300, 60, 60, 60};
        QTest::newRow("sermon half converted") << 4 << sermon_and_songs << "0:50" << 0.3125 << 0;
        QTest::newRow("sermon converted") << 4 << sermon_and_songs << "0:100" << 0.625 << 1;
        QTest::newRow("songs converted, sermon half")
            << 4 << sermon_and_songs << "1:100 2:100 3:100 0:50" << 0.6875 << 3;
        QTest::newRow("final report after the file's own 100 counts once")
            << 4 << sermon_and_songs << "1:40 1:100 1:100" << 0.125 << 1;
        QTest::newRow("unreadable duration weighs nothing")
            << 3 << QList<double>{300, 0, 60} << "1:100 0:50" << 150.0 / 360 << 1;
        QTest::newRow("no duration readable: each file weighs the same")
            << 2 << QList<double>{0, 0} << "0:50" << 0.25 << 0;
        QTest::newRow("durations not reported: each file weighs the same")
            << 4 << QList<double>{} << "0:50 1:100" << 0.375 << 1;
    }

    void fraction_follows_the_seconds_of_audio() {
        QFETCH(int, total);
        QFETCH(QList<double>, durations);
        QFETCH(QString, reports);
        QFETCH(double, fraction);
        QFETCH(int, finished);
        RunProgress progress(total, [] { return 0.0; });
        progress.set_durations(durations);
        for (const QString& report : reports.split(' ')) {
            progress.report(report.section(':', 0, 0).toInt(), report.section(':', 1).toInt());
        }
        QCOMPARE(progress.fraction(), fraction);
        QCOMPARE(progress.finished_count(), finished);
    }

    // The estimate at the rate so far, shown in the overall label.
    void time_left_data() {
        QTest::addColumn<double>("done");
        QTest::addColumn<double>("total");
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<QString>("label");
        QTest::newRow("nothing done yet") << 0.0 << 480.0 << 20.0 << "3 / 12";
        QTest::newRow("under 5 % of the audio") << 20.0 << 480.0 << 60.0 << "3 / 12";
        QTest::newRow("under 3 seconds") << 150.0 << 480.0 << 2.9 << "3 / 12";
        QTest::newRow("everything done") << 480.0 << 480.0 << 60.0 << "3 / 12";
        QTest::newRow("22 s in steps of 5") << 150.0 << 480.0 << 10.0 << "3 / 12 · noch etwa 20 s";
        QTest::newRow("never 0 s") << 479.9 << 480.0 << 100.0 << "3 / 12 · noch etwa 5 s";
        QTest::newRow("59 s is a minute") << 100.0 << 159.0 << 100.0 << "3 / 12 · noch etwa 1 min";
        QTest::newRow("228 s") << 100.0 << 480.0 << 60.0 << "3 / 12 · noch etwa 4 min";
        QTest::newRow("95 min") << 300.0 << 6000.0 << 300.0 << "3 / 12 · noch etwa 1 h 35 min";
        QTest::newRow("120 min") << 500.0 << 7700.0 << 500.0 << "3 / 12 · noch etwa 2 h";
    }

    void time_left() {
        QFETCH(double, done);
        QFETCH(double, total);
        QFETCH(double, elapsed);
        QFETCH(QString, label);
        QCOMPARE(progress_label(3, 12, time_left_text(done, total, elapsed)), label);
    }

    // Once every file is finished the run is complete, however the seconds added up.
    void finished_run_is_complete() {
        double now = 0.0;
        RunProgress progress(2, [&] { return now; });
        progress.set_durations({40.1, 300.3});
        for (const auto& [index, percent] : {std::pair{0, 33}, {0, 66}, {0, 100}, {1, 100}}) {
            progress.report(index, percent);
        }
        now = 60.0;
        QVERIFY(progress.fraction() == 1.0);
        QCOMPARE(progress.time_left(), QString());
    }

    // The time left is measured from the durations' report: reading them ahead is no part
    // of the conversion's rate.
    void time_left_measured_from_the_durations() {
        double now = 0.0;
        RunProgress progress(2, [&] { return now; });
        now = 50.0;
        progress.set_durations({100, 100});
        now = 60.0;
        progress.report(0, 50);
        QCOMPARE(progress.time_left(), QString("noch etwa 30 s"));
    }
};

QTEST_MAIN(TestRunProgress)
#include "test_run_progress.moc"
