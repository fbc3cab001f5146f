// The files that field recorders and mixing desks write, converted whole: headers that count
// too little or nothing, sizes wrapped past 4 GiB, chunks cut off after the audio, multitracks
// without channel positions, float overs, 24 valid bits in 32-bit containers, the recording's
// own notes, and a recording split into parts.
#include "recorder_wav.h"
#include "test_support.h"
#include "wavrel_converter/common/error.h"
#include "wavrel_converter/conversion/ffmpeg.h"
#include "wavrel_converter/conversion/file_conversion.h"
#include "wavrel_converter/conversion/pending_output.h"
#include "wavrel_converter/conversion/wav_header.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace wavrel;
using namespace wavrel::converter;
using test::RecorderWav;

Q_DECLARE_METATYPE(wavrel::test::RecorderWav)

namespace {

double duration_of(const QString& path) {
    return test::run_tool("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of",
                                      "default=noprint_wrappers=1:nokey=1", path})
        .trimmed()
        .toDouble();
}

// The tags of a result as FFmpeg reads them, names and values on one line each.
QString tags_of(const QString& path) {
    return test::run_tool("ffprobe", {"-v", "error", "-show_entries", "format_tags:stream_tags",
                                      "-of", "default=noprint_wrappers=1", path});
}

} // namespace

class TestRecordings : public QObject {
    Q_OBJECT

    test::TemporaryHome home_;
    QTemporaryDir dir_;
    ToolPaths tools_;

    // The note of the conversion; a failure fails the test with its message.
    QString convert(const QString& input, const QString& output, AudioSettings audio = {}) {
        try {
            return convert_single_file(input, output, tools_.ffmpeg, tools_.ffprobe, audio);
        } catch (const Error& error) {
            QTest::qFail(qPrintable(error.text()), __FILE__, __LINE__);
            return {};
        }
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        tools_ = _ensure_ffmpeg();
    }

    // Whatever the header says of the audio's size, the whole audio is converted, and the
    // note says what was wrong with the header.
    void headers_that_count_wrong_data() {
        QTest::addColumn<RecorderWav>("wav");
        QTest::addColumn<double>("converted");
        QTest::addColumn<QString>("note_start");
        RecorderWav minute{.sample_rate = 8000, .channels = 1, .seconds = 60.0};
        RecorderWav stale = minute;
        stale.header_data_size = test::data_bytes(minute, 2.0);
        QTest::newRow("header never brought up to date")
            << stale << 60.0 << "Die Kopfdaten geben 2 s an, die Datei ist 1 min 0 s lang.";
        RecorderWav empty = minute;
        empty.header_data_size = 0;
        QTest::newRow("size 0") << empty << 60.0 << "Die Kopfdaten geben keine Länge an";
        RecorderWav streamed = minute;
        streamed.header_data_size = 0xFFFFFFFF;
        QTest::newRow("size 0xFFFFFFFF")
            << streamed << 60.0 << "Die Kopfdaten geben keine Länge an";
        RecorderWav cut = minute;
        cut.seconds = 20.0;
        cut.header_data_size = test::data_bytes(minute, 60.0);
        QTest::newRow("file cut off") << cut << 20.0 << "Die Aufnahme ist abgeschnitten";
        RecorderWav cut_chunk = minute;
        cut_chunk.after_data = test::bext_chunk("Probe", 0).left(200);
        QTest::newRow("bext after the audio cut off")
            << cut_chunk << 60.0 << "Ein Zusatzblock nach den Audiodaten ist abgeschnitten";
        RecorderWav whole_chunks = minute;
        whole_chunks.after_data = test::bext_chunk("Probe", 0) + test::info_chunk("Predigt");
        QTest::newRow("whole chunks after the audio") << whole_chunks << 60.0 << "";
        RecorderWav large = minute;
        large.rf64 = true;
        QTest::newRow("RF64") << large << 60.0 << "";
        RecorderWav large_stale = large;
        large_stale.header_data_size = test::data_bytes(minute, 2.0);
        QTest::newRow("RF64 never brought up to date")
            << large_stale << 60.0 << "Die Kopfdaten geben 2 s an";
    }

    void headers_that_count_wrong() {
        QFETCH(RecorderWav, wav);
        QFETCH(double, converted);
        QFETCH(QString, note_start);
        const QString input = dir_.filePath("kopf.wav");
        test::write_recorder_wav(input, wav);
        const QString output = dir_.filePath("kopf.mp3");

        const QString note = convert(input, output);

        // MP3 at 8 kHz adds its encoder's delay and padding, a quarter of a second at most.
        QVERIFY2(qAbs(duration_of(output) - converted) < 0.25,
                 qPrintable(QString::number(duration_of(output))));
        QVERIFY2(note_start.isEmpty() ? note.isEmpty() : note.startsWith(note_start),
                 qPrintable(note));
    }

    // A plain RIFF file past 4 GiB, whose 32-bit sizes wrapped as several desks write them:
    // converted to its end, not to the wrapped size. The audio is a sparse file of silence.
    void wrapped_sizes_past_4_gib() {
        // 64 channels of 32 bits at 192 kHz fill 4 GiB in 87 s; four seconds more come after.
        const qint64 frame_bytes = 64 * 4;
        const qint64 data_size = (qint64(1) << 32) + 4 * 192000 * frame_bytes;
        const QString input = dir_.filePath("desk.wav");
        test::write_recorder_wav(input, RecorderWav{.sample_rate = 192000,
                                                    .channels = 64,
                                                    .bits = 32,
                                                    .seconds = 0.0,
                                                    .header_data_size = quint32(data_size)});
        QFile file(input);
        if (!file.resize(file.size() + data_size)) {
            QSKIP("The temporary folder's file system cannot hold a sparse file of 4 GiB.");
        }
        const double whole = double(data_size) / double(192000 * frame_bytes);

        const std::optional<WavLength> header = wav_header_length(input);
        QVERIFY(header);
        QCOMPARE(header->fault, HeaderFault::wrapped);
        QVERIFY(qAbs(header->file_seconds - whole) < 0.001);

        const QString output = dir_.filePath("desk.flac");
        const QString note = convert(input, output, {.output_format = "flac"});
        file.remove();
        QVERIFY2(qAbs(duration_of(output) - whole) < 0.1,
                 qPrintable(QString::number(duration_of(output))));
        QVERIFY2(note.contains("größer als 4 GiB"), qPrintable(note));
    }

    // A desk's multitrack names no channel positions: every channel is mixed in with the same
    // weight, none dropped by a guessed surround downmix, and the note says so.
    void channels_without_positions_all_audible_data() {
        QTest::addColumn<int>("channels");
        QTest::addColumn<QString>("format");
        for (const int channels : {3, 8, 16, 32}) {
            for (const QString format : {"mp3", "flac"}) {
                QTest::addRow("%d channels to %s", channels, qPrintable(format))
                    << channels << format;
            }
        }
        QTest::newRow("8 channels to ogg") << 8 << "ogg";
        QTest::newRow("16 channels with an empty mask to mp3") << -16 << "mp3";
    }

    void channels_without_positions_all_audible() {
        QFETCH(int, channels);
        QFETCH(QString, format);
        const bool extensible = channels < 0;
        channels = std::abs(channels);
        const QString input = dir_.filePath(QString("pult%1.wav").arg(channels));
        test::write_recorder_wav(
            input,
            {.channels = channels, .extensible = extensible, .seconds = 1.0, .amplitude = 0.5});
        const QString output = dir_.filePath(QString("pult%1.%2").arg(channels).arg(format));

        const QString note = convert(input, output, {.output_format = format});

        QCOMPARE(note, QString("%1 Kanäle ohne Zuordnung: alle gleich gemischt").arg(channels));
        const test::DecodedAudio result = test::decode_audio(output);
        QCOMPARE(result.channels, 2);
        for (int channel = 0; channel < channels; ++channel) {
            // Odd channels (from 1) to the left, even ones to the right.
            const double level = 20 * std::log10(test::tone_amplitude(result, channel % 2,
                                                                      test::channel_tone(channel)));
            QVERIFY2(level > -60.0,
                     qPrintable(QString("channel %1: %2 dB").arg(channel + 1).arg(level)));
        }
    }

    // A float recording whose peaks pass full scale is turned down by one gain to the
    // ceiling, not clipped, and the note tells by how much.
    void float_overs_are_turned_down_not_clipped() {
        const QString input = dir_.filePath("float.wav");
        // A peak of +4 dBFS.
        test::write_recorder_wav(
            input,
            {.channels = 1, .bits = 32, .floating = true, .seconds = 2.0, .amplitude = 1.585});
        const QString output = dir_.filePath("float.flac");

        const QString note = convert(input, output, {.output_format = "flac"});

        QVERIFY2(note.startsWith("Aufnahme übersteuert (+4,0 dBFS): um "), qPrintable(note));
        const test::DecodedAudio result = test::decode_audio(output);
        float peak = 0.0f;
        int flat_runs = 0;
        for (qsizetype i = 0; i < result.samples.size(); ++i) {
            peak = std::max(peak, std::abs(result.samples[i]));
            if (i > 0 && std::abs(result.samples[i]) > 0.999f &&
                result.samples[i] == result.samples[i - 1]) {
                ++flat_runs;
            }
        }
        QCOMPARE(flat_runs, 0);
        QVERIFY2(20 * std::log10(peak) < -1.0, qPrintable(QString::number(peak)));
        QVERIFY2(20 * std::log10(peak) > -2.5, qPrintable(QString::number(peak)));
    }

    // Nothing of the recording's own metadata reaches the published file: the description a
    // technician left ("nicht veröffentlichen"), the originator, the coding history.
    void recording_notes_stay_private_data() {
        QTest::addColumn<QString>("format");
        QTest::newRow("mp3") << "mp3";
        QTest::newRow("flac") << "flac";
        QTest::newRow("ogg") << "ogg";
    }

    void recording_notes_stay_private() {
        QFETCH(QString, format);
        const QString input = dir_.filePath("notiz.wav");
        test::write_recorder_wav(
            input, {.before_data = test::bext_chunk("intern: ab 12:30 schneiden, nicht "
                                                    "veroeffentlichen",
                                                    0),
                    .after_data = test::info_chunk("intern Probe")});
        const QString output = dir_.filePath("notiz." + format);

        convert(input, output, {.output_format = format});

        const QString tags = tags_of(output);
        QVERIFY2(!tags.contains("intern", Qt::CaseInsensitive), qPrintable(tags));
        QVERIFY2(!tags.contains("originator", Qt::CaseInsensitive), qPrintable(tags));
        QVERIFY2(!tags.contains("coding_history", Qt::CaseInsensitive), qPrintable(tags));
    }

    // 24 valid bits in 32-bit containers: FFmpeg alone takes them for floats and its MP3
    // encoder fails an assertion on a loud recording.
    void twenty_four_bits_in_thirty_two() {
        const QString input = dir_.filePath("24in32.wav");
        test::write_recorder_wav(input, {.bits = 32,
                                         .valid_bits = 24,
                                         .extensible = true,
                                         .channel_mask = 3,
                                         .seconds = 3.0,
                                         .amplitude = 0.9,
                                         .claps_at = {1.0, 2.0}});
        const QString output = dir_.filePath("24in32.mp3");

        QCOMPARE(convert(input, output), QString());

        const test::DecodedAudio result = test::decode_audio(output);
        const double level =
            20 * std::log10(test::tone_amplitude(result, 0, test::channel_tone(0)));
        QVERIFY2(qAbs(level - 20 * std::log10(0.9)) < 1.5, qPrintable(QString::number(level)));
    }

    // A result shorter than its recording by more than a second is a failure, never
    // published: here an FFmpeg that stops after 2 s of a minute and says it is done.
    void shortened_result_is_not_published() {
        const QString input = dir_.filePath("minute.wav");
        test::write_recorder_wav(input, {.sample_rate = 8000, .channels = 1, .seconds = 60.0});
        const QString folder = dir_.filePath("kurz");
        QVERIFY(QDir().mkpath(folder));
        const QString stand_in =
            test::place_stand_in(folder, "ffmpeg", "out_time=00:00:02.000000\nprogress=end\n");
        const QString output = dir_.filePath("kurz/minute.mp3");

        const QString error =
            test::error_text([&] { convert_single_file(input, output, stand_in, tools_.ffprobe); });

        QVERIFY2(error.startsWith("Die Umwandlung von minute.wav ist unvollständig: FFmpeg hat 2 s "
                                  "geschrieben, die Aufnahme ist 1 min 0 s lang."),
                 qPrintable(error));
        QVERIFY(!QFileInfo::exists(output));
    }

    // A name that Windows also gives a device, copied from another system: FFmpeg and FFprobe
    // reach the file, whether this program reads its header (PCM) or FFmpeg does (µ-law).
    void names_of_windows_devices_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("codec");
        QTest::newRow("con.wav, PCM") << "con.wav"
                                      << "pcm_s16le";
        QTest::newRow("aux.wav, µ-law") << "aux.wav"
                                        << "pcm_mulaw";
        QTest::newRow("com1.wav, µ-law") << "com1.wav"
                                         << "pcm_mulaw";
    }

    void names_of_windows_devices() {
        QFETCH(QString, name);
        QFETCH(QString, codec);
        const QString made = dir_.filePath("made.wav");
        test::run_tool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                  "sine=frequency=440:duration=2", "-c:a", codec, made});
        // Named by the machine's own tools, as a copy from another system is: a Windows
        // program would reach the device by that name.
        const QString input = dir_.filePath(name);
        test::run_tool("cp", {made, input});
        const QString output = dir_.filePath("geraet.mp3");

        convert(input, output);

        QVERIFY2(qAbs(duration_of(output) - 2.0) < 0.1,
                 qPrintable(QString::number(duration_of(output))));
        test::run_tool("rm", {input});
    }

    // The parts a recorder split one recording into become one output as long as all of
    // them together.
    void parts_of_one_recording_become_one() {
        const QString first = dir_.filePath("teil1.wav");
        const QString second = dir_.filePath("teil2.wav");
        const RecorderWav part{.sample_rate = 44100, .seconds = 1.5};
        test::write_recorder_wav(first, part);
        test::write_recorder_wav(second, part);
        const QString output = dir_.filePath("ganz.wav");
        OutputRun run;
        const ConversionResult result =
            convert_entry_to(FileEntry{first, {}, {second}}, 0, output, {}, {}, std::nullopt,
                             tools_, {.output_format = "wav"}, 0, {}, {}, run);

        QCOMPARE(result.outcome, Outcome::ok);
        const test::DecodedAudio joined = test::decode_audio(output);
        QCOMPARE(joined.frames(), qsizetype(2 * 66150));
    }
};

QTEST_GUILESS_MAIN(TestRecordings)
#include "test_recordings.moc"
