#include "test_support.h"
#include "wavrel_converter/common/error.h"
#include "wavrel_converter/conversion/converter.h"
#include "wavrel_converter/conversion/loudness.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <stop_token>

using namespace wavrel;
using test::error_text;
using namespace wavrel::converter;

namespace {

// Pink noise at a fixed seed: a recording with a level of its own and a plausible spectrum.
void make_noise(const QString& path, double amplitude, double seconds, int sample_rate = 44100) {
    test::run_tool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                              QString("anoisesrc=color=pink:seed=7:amplitude=%1:r=%2:d=%3")
                                  .arg(amplitude)
                                  .arg(sample_rate)
                                  .arg(seconds),
                              "-ac", "2", "-c:a", "pcm_s16le", path});
}

void make_silence(const QString& path, double seconds) {
    test::run_tool("ffmpeg",
                   {"-v", "error", "-y", "-f", "lavfi", "-i", "anullsrc=r=44100:cl=stereo", "-t",
                    QString::number(seconds), "-c:a", "pcm_s16le", path});
}

struct Reading {
    double integrated = 0.0;
    double true_peak = 0.0;
};

// Integrated loudness and true peak as FFmpeg's ebur128 filter measures them: a reader
// independent of the loudnorm filter that the conversion uses. Its summary comes last.
Reading ebur128_reading(const QString& path) {
    QProcess process;
    process.start("ffmpeg",
                  {"-nostats", "-i", path, "-af", "ebur128=peak=true", "-f", "null", "-"});
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        throw std::runtime_error("ebur128 could not read " + path.toStdString());
    }
    const QString output = QString::fromUtf8(process.readAllStandardError());
    const QString summary = output.mid(output.lastIndexOf("Summary:"));
    const auto value = [&summary](const char* pattern) {
        const QRegularExpressionMatch match = QRegularExpression(pattern).match(summary);
        if (!match.hasMatch()) {
            throw std::runtime_error("no value in the ebur128 summary: " + summary.toStdString());
        }
        return match.captured(1).toDouble();
    };
    return {value(R"(I:\s+(-?[0-9.]+) LUFS)"), value(R"(Peak:\s+(-?[0-9.]+) dBFS)")};
}

const QString MEASURED_JSON = R"([Parsed_loudnorm_0 @ 0x55bdbd61d6c0] 
{
	"input_i" : "%1",
	"input_tp" : "-31.28",
	"input_lra" : "3.40",
	"input_thresh" : "-55.28",
	"output_i" : "-16.00",
	"output_tp" : "-1.98",
	"output_lra" : "0.00",
	"output_thresh" : "-26.00",
	"normalization_type" : "dynamic",
	"target_offset" : "-0.20"
}
)";

} // namespace

class TestLoudness : public QObject {
    Q_OBJECT

private:
    ToolPaths tools_;
    QTemporaryDir dir_;

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        tools_ = _ensure_ffmpeg();
    }

    void target_of_data() {
        QTest::addColumn<QString>("loudness_target");
        QTest::addColumn<QString>("true_peak");
        QTest::addColumn<double>("integrated"); // 0: no target
        QTest::addColumn<QString>("error_part");
        QTest::newRow("aus") << "aus"
                             << "-1.5" << 0.0 << "";
        QTest::newRow("aus ignores a bad ceiling") << "aus"
                                                   << "laut" << 0.0 << "";
        QTest::newRow("-16") << "-16"
                             << "-1.5" << -16.0 << "";
        QTest::newRow("-23, ceiling -2") << "-23"
                                         << "-2" << -23.0 << "";
        QTest::newRow("louder than loudnorm allows") << "-4"
                                                     << "-1.5" << 0.0 << "\"-4\"";
        QTest::newRow("a word") << "laut"
                                << "-1.5" << 0.0 << "Lautheit angleichen";
        QTest::newRow("Aus as the menu shows it") << "Aus"
                                                  << "-1.5" << 0.0 << "\"Aus\"";
        QTest::newRow("ceiling above 0") << "-16"
                                         << "1" << 0.0 << "true_peak";
    }

    void target_of() {
        QFETCH(QString, loudness_target);
        QFETCH(QString, true_peak);
        QFETCH(double, integrated);
        QFETCH(QString, error_part);
        std::optional<loudness::Target> target;
        const QString message =
            error_text([&] { target = loudness::target_of(loudness_target, true_peak); });
        QVERIFY2(error_part.isEmpty() ? message.isEmpty() : message.contains(error_part),
                 qPrintable(message));
        QCOMPARE(target.has_value(), integrated != 0.0);
        if (target) {
            QCOMPARE(target->integrated, integrated);
            QCOMPARE(target->true_peak, true_peak.toDouble());
        }
    }

    // Digital silence prints "-inf"; a recording too short or too quiet for loudnorm's gate
    // gives nothing to aim from either.
    void parse_measurement_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("measured");
        QTest::newRow("measured") << MEASURED_JSON.arg("-45.28") << true;
        QTest::newRow("silence") << MEASURED_JSON.arg("-inf") << false;
        QTest::newRow("below the gate") << MEASURED_JSON.arg("-70.50") << false;
        QTest::newRow("no block") << "Conversion failed!" << false;
        QTest::newRow("cut off block") << MEASURED_JSON.arg("-20").left(120) << false;
    }

    void parse_measurement() {
        QFETCH(QString, output);
        QFETCH(bool, measured);
        const std::optional<loudness::Measurement> found = loudness::parse_measurement(output);
        QCOMPARE(found.has_value(), measured);
        if (found) {
            QCOMPARE(found->input_i, -45.28);
            QCOMPARE(found->input_tp, -31.28);
            QCOMPARE(found->input_lra, 3.40);
            QCOMPARE(found->input_thresh, -55.28);
            QCOMPARE(found->target_offset, -0.20);
        }
    }

    // Its own range is the range target, so one constant gain (linear mode) is possible.
    void conversion_filter_keeps_the_range() {
        const loudness::Measurement measured{-45.28, 3.43, -31.28, -55.28, -0.2};
        QCOMPARE(loudness::conversion_filter({-16.0, -1.5}, measured),
                 QString("loudnorm=I=-16.00:TP=-1.50:LRA=3.50:measured_I=-45.28:measured_LRA=3.43:"
                         "measured_TP=-31.28:measured_thresh=-55.28:offset=-0.20:linear=true:"
                         "print_format=none"));
    }

    // A quiet and a loud recording both end up at -16 LUFS with their true peak below the
    // ceiling, at the sample rate they came with, whatever the format; the bar moves
    // forward through both passes.
    void reaches_the_target_data() {
        QTest::addColumn<double>("amplitude");
        QTest::addColumn<int>("sample_rate");
        QTest::addColumn<QString>("format");
        QTest::newRow("quiet, flac") << 0.03 << 44100 << "flac";
        QTest::newRow("loud, flac") << 1.0 << 44100 << "flac";
        QTest::newRow("quiet, mp3 at 48 kHz") << 0.03 << 48000 << "mp3";
        QTest::newRow("loud, ogg") << 1.0 << 44100 << "ogg";
    }

    void reaches_the_target() {
        QFETCH(double, amplitude);
        QFETCH(int, sample_rate);
        QFETCH(QString, format);
        const QString input = dir_.filePath(QString("rauschen%1.wav").arg(amplitude));
        make_noise(input, amplitude, 4.0, sample_rate);
        const QString output =
            dir_.filePath(QString("%1-%2.%3").arg(amplitude).arg(sample_rate).arg(format));
        QList<int> reports;

        const QString note = convert_single_file(
            input, output, tools_.ffmpeg, tools_.ffprobe,
            {.output_format = format, .loudness_target = "-16", .true_peak = "-1.5"}, 0,
            [&](int percent) { reports << percent; });

        QCOMPARE(note, QString());
        const Reading reading = ebur128_reading(output);
        QVERIFY2(qAbs(reading.integrated + 16.0) <= 1.0,
                 qPrintable(QString::number(reading.integrated)));
        QVERIFY2(reading.true_peak <= -1.5, qPrintable(QString::number(reading.true_peak)));
        QCOMPARE(test::probe_stream(output, "sample_rate"), QString::number(sample_rate));
        QVERIFY(!reports.isEmpty());
        QVERIFY2(reports.first() <= 30, "the measuring pass reported nothing");
        for (qsizetype i = 1; i < reports.size(); ++i) {
            QVERIFY2(reports[i] >= reports[i - 1], "progress went down");
        }
        QVERIFY(reports.last() > 90);
    }

    // Nothing to measure: converted exactly as without a target, and the note says why.
    void unmeasurable_recording_is_converted_unchanged_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("digital silence") << "silence";
        QTest::newRow("too short to measure") << "short";
    }

    void unmeasurable_recording_is_converted_unchanged() {
        QFETCH(QString, kind);
        const QString input = dir_.filePath(kind + ".wav");
        if (kind == "silence") {
            make_silence(input, 3.0);
        } else {
            make_noise(input, 0.5, 0.2);
        }
        const QString plain = dir_.filePath(kind + "-aus.wav");
        const QString levelled = dir_.filePath(kind + "-16.wav");

        QCOMPARE(convert_single_file(input, plain, tools_.ffmpeg, tools_.ffprobe,
                                     {.output_format = "wav"}),
                 QString());
        const QString note =
            convert_single_file(input, levelled, tools_.ffmpeg, tools_.ffprobe,
                                {.output_format = "wav", .loudness_target = "-16"});

        QCOMPARE(note, QString("Lautheit nicht angeglichen: Aufnahme ist still oder zu kurz zum "
                               "Messen"));
        QCOMPARE(test::file_hash(levelled), test::file_hash(plain));
    }

    // A stop while the recording is being measured ends that pass: no ffmpeg is left, and
    // no file, not even a temporary one.
    void stop_while_measuring_leaves_nothing() {
        QTemporaryDir folder;
        const QString input = folder.filePath("lang.wav");
        make_noise(input, 0.3, 120.0);
        std::stop_source stop;
        int stopped_at = -1;
        const QString message = error_text([&] {
            convert_single_file(
                input, folder.filePath("lang.mp3"), tools_.ffmpeg, tools_.ffprobe,
                {.loudness_target = "-16"}, 0,
                [&](int percent) {
                    if (stopped_at < 0) {
                        stopped_at = percent;
                        stop.request_stop();
                    }
                },
                stop.get_token());
        });
        QCOMPARE(message, QString("Konvertierung abgebrochen: lang.wav"));
        QVERIFY2(stopped_at >= 0 && stopped_at < 30, qPrintable(QString::number(stopped_at)));
        QCOMPARE(test::ffmpeg_children(), 0);
        QCOMPARE(test::files_below(folder.path()), QStringList{"lang.wav"});
    }
};

QTEST_GUILESS_MAIN(TestLoudness)
#include "test_loudness.moc"
