#include "system/test_system.h"
#include "test_support.h"
#include "wavrel_converter/common/error.h"
#include "wavrel_converter/conversion/child_process.h"
#include "wavrel_converter/conversion/converter.h"
#include "wavrel_converter/conversion/converter_detail.h"
#include "wavrel_converter/conversion/ffmpeg.h"
#include "wavrel_converter/conversion/line_splitter.h"
#include "wavrel_converter/conversion/pending_output.h"
#include "wavrel_converter/conversion/wav_header.h"
#include "wavrel_converter/storage/config.h"
#include "wavrel_converter/storage/json_file.h"
#include "wavrel_converter/tags/metadata.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <thread>

using namespace wavrel;
using test::error_text;
using test::file_hash;
using namespace wavrel::converter;

// Data columns keep their values in a QVariant, which has to know the type. The declaration must
// stand outside the namespaces and ahead of the first column of this type.
Q_DECLARE_METATYPE(wavrel::Json)

namespace {

// IN is a relative name, so the command holds it with the current folder in front. OUT goes into
// the command just as it is given.
const QString IN = "IN";
const QString OUT = "OUT";

// A command's arguments after the program, with the input's path, which FFmpeg gets
// absolute, written as IN.
QString shown(const QStringList& command) {
    // The first element is the program, which is dropped. Joining with blanks makes the expected
    // text easy to read but hides where one argument ends, so an argument that holds a blank looks
    // like two.
    return command.mid(1).join(' ').replace(absolute_native(IN), IN);
}

// Requests the stop once an ffprobe of this program runs (or after half a minute).
void stop_once_probing(std::stop_source& source) {
    // The loop looks before it sleeps, so a probe that already runs is seen at once. After 300
    // turns of 100 ms the stop goes out even if no probe was seen, so a caller waiting for it gets
    // it in any case.
    for (int waited = 0; waited < 300 && test::ffmpeg_children("ffprobe") == 0; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    source.request_stop();
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is no test itself: it fills the table for the slot of the same name without the ending, which
// then runs once per row and reads its values with QFETCH.
class TestConverter : public QObject {
    Q_OBJECT

private:
    // The encoder check keeps its answer in the configuration folder of this home.
    test::TemporaryHome home_;
    // Filled once in initTestCase and read by the tests that run the real programs.
    ToolPaths tools_;
    // Shared by many tests and removed with the test object. Files stay from one data row to the
    // next, so a row either reuses what it finds or overwrites it.
    QTemporaryDir dir_;

private slots:
    // Qt Test calls this before the first test, and runs none of the tests if a check in here
    // fails.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        tools_ = _ensure_ffmpeg();
    }

    // The audio column holds a settings record as it would stand in the configuration. The
    // expected text pins the order of the arguments as well as their values, because FFmpeg ties
    // an option to the file that follows it.
    void build_ffmpeg_cmd_data() {
        QTest::addColumn<Json>("audio"); // null: no record at all
        QTest::addColumn<int>("threads");
        QTest::addColumn<QString>("expected");

        const Json defaults = {{"output_format", "mp3"},    {"bitrate", "192"},
                               {"encoding_mode", "CBR"},    {"vbr_quality", "2"},
                               {"sample_rate", "Original"}, {"channels", "Original"},
                               {"overwrite_existing", true}};
        QTest::newRow("defaults")
            << defaults << 0
            << "-i IN -vn -threads 0 -map_metadata -1 -c:a libmp3lame -b:a 192k -y OUT";
        // This row and the next must give the same command as the full record above. That ties the
        // defaults used for absent keys to the values written out there.
        QTest::newRow("empty record")
            << Json::object() << 0
            << "-i IN -vn -threads 0 -map_metadata -1 -c:a libmp3lame -b:a 192k -y OUT";
        QTest::newRow("no record")
            << Json() << 0
            << "-i IN -vn -threads 0 -map_metadata -1 -c:a libmp3lame -b:a 192k -y OUT";
        // Quality mode replaces -b:a by -q:a, so the two never stand together here. With
        // overwriting off the command ends in -n instead of -y, which keeps FFmpeg from asking a
        // question.
        QTest::newRow("mp3 vbr mono no overwrite")
            << Json{{"output_format", "mp3"}, {"encoding_mode", "VBR"},
                    {"vbr_quality", "2"},     {"sample_rate", "44100"},
                    {"channels", "Mono"},     {"overwrite_existing", false}}
            << 0
            << "-i IN -vn -threads 0 -map_metadata -1 -c:a libmp3lame -q:a 2 -ar 44100 -ac 1 -n "
               "OUT";
        QTest::newRow("flac stereo")
            << Json{{"output_format", "flac"}, {"channels", "Stereo"}} << 0
            << "-i IN -vn -threads 0 -map_metadata -1 -c:a flac -ac 2 -y OUT";
        // Vorbis counts quality upwards while the setting counts downwards as for MP3, so the
        // value is turned round: 10 - 2 = 8.
        QTest::newRow("ogg vbr 2")
            << Json{{"output_format", "ogg"}, {"encoding_mode", "VBR"}, {"vbr_quality", "2"}} << 0
            << "-i IN -vn -threads 0 -map_metadata -1 -c:a libvorbis -q:a 8 -y OUT";
        QTest::newRow("ogg cbr 128 48000")
            << Json{{"output_format", "ogg"}, {"bitrate", "128"}, {"sample_rate", "48000"}} << 0
            << "-i IN -vn -threads 0 -map_metadata -1 -c:a libvorbis -b:a 128k -ar 48000 -y OUT";
        QTest::newRow("wav 22050 mono")
            << Json{{"output_format", "wav"}, {"sample_rate", "22050"}, {"channels", "Mono"}} << 0
            << "-i IN -vn -threads 0 -map_metadata -1 -c:a pcm_s16le -ar 22050 -ac 1 -y OUT";
        QTest::newRow("threads 4")
            << Json::object() << 4
            << "-i IN -vn -threads 4 -map_metadata -1 -c:a libmp3lame -b:a 192k -y OUT";
        // A negative thread count is passed on as 0, which leaves the number of threads to FFmpeg.
        QTest::newRow("threads -1")
            << Json::object() << -1
            << "-i IN -vn -threads 0 -map_metadata -1 -c:a libmp3lame -b:a 192k -y OUT";
        // A lossless format has neither bitrate nor quality, so quality mode adds no argument. The
        // WAV row below shows the same with a bitrate set as well.
        QTest::newRow("flac vbr ignores quality")
            << Json{{"output_format", "flac"}, {"encoding_mode", "VBR"}} << 0
            << "-i IN -vn -threads 0 -map_metadata -1 -c:a flac -y OUT";
        QTest::newRow("wav vbr ignores quality")
            << Json{{"output_format", "wav"}, {"encoding_mode", "VBR"}, {"bitrate", "320"}} << 0
            << "-i IN -vn -threads 0 -map_metadata -1 -c:a pcm_s16le -y OUT";
        // An unknown format gets no -c:a and no bitrate, while the sample rate and channels are
        // still applied. FFmpeg then picks the encoder from the output's name.
        QTest::newRow("unknown format adds no codec")
            << Json{{"output_format", "m4a"}, {"sample_rate", "48000"}, {"channels", "Mono"}} << 0
            << "-i IN -vn -threads 0 -map_metadata -1 -ar 48000 -ac 1 -y OUT";
        // Turning the value round gives 10 - 12 = -2, which is raised to 0. In the next row 10 -
        // (-3) = 13 is lowered to 10, so -q:a stays between 0 and 10.
        QTest::newRow("ogg vbr 12 clamps to 0")
            << Json{{"output_format", "ogg"}, {"encoding_mode", "VBR"}, {"vbr_quality", "12"}} << 0
            << "-i IN -vn -threads 0 -map_metadata -1 -c:a libvorbis -q:a 0 -y OUT";
        QTest::newRow("ogg vbr -3 clamps to 10")
            << Json{{"output_format", "ogg"}, {"encoding_mode", "VBR"}, {"vbr_quality", "-3"}} << 0
            << "-i IN -vn -threads 0 -map_metadata -1 -c:a libvorbis -q:a 10 -y OUT";
        // Blanks around the number and a plus sign are accepted: " +3 " is read as 3 and becomes
        // 10 - 3 = 7.
        QTest::newRow("ogg vbr sign and blanks")
            << Json{{"output_format", "ogg"}, {"encoding_mode", "VBR"}, {"vbr_quality", " +3 "}}
            << 0 << "-i IN -vn -threads 0 -map_metadata -1 -c:a libvorbis -q:a 7 -y OUT";
        // Turning round and clamping belong to Vorbis. For MP3 the text of the setting goes to
        // FFmpeg as it stands, even a 12.
        QTest::newRow("mp3 vbr 12 passes unchanged")
            << Json{{"encoding_mode", "VBR"}, {"vbr_quality", "12"}} << 0
            << "-i IN -vn -threads 0 -map_metadata -1 -c:a libmp3lame -q:a 12 -y OUT";
        // The choices are compared with their exact case. "mono" is not "Mono", so no -ac appears,
        // and "vbr" is not "VBR", so the command falls back to the default bitrate.
        QTest::newRow("lower-case mono and vbr")
            << Json{{"channels", "mono"}, {"encoding_mode", "vbr"}} << 0
            << "-i IN -vn -threads 0 -map_metadata -1 -c:a libmp3lame -b:a 192k -y OUT";
        QTest::newRow("sample rate outside list")
            << Json{{"sample_rate", "32000"}} << 0
            << "-i IN -vn -threads 0 -map_metadata -1 -c:a libmp3lame -b:a 192k -ar 32000 -y OUT";
        // A value counts only if it has the expected JSON type. The number 320 is not the text
        // "320", so the bitrate stays 192; the text "no" is not a boolean, so overwriting stays
        // on; a null leaves the channels as they are.
        QTest::newRow("values of the wrong type fall back")
            << Json{{"bitrate", 320}, {"overwrite_existing", "no"}, {"channels", nullptr}} << 0
            << "-i IN -vn -threads 0 -map_metadata -1 -c:a libmp3lame -b:a 192k -y OUT";
    }

    void build_ffmpeg_cmd() {
        QFETCH(Json, audio);
        QFETCH(int, threads);
        QFETCH(QString, expected);
        // A null record skips the reader and takes the defaults of the settings type itself. As
        // that row expects the same command as the empty record, the two sets of defaults have to
        // be changed together.
        const AudioSettings settings =
            audio.is_null() ? AudioSettings{} : config::read_audio_settings(audio);
        const QStringList cmd = _build_ffmpeg_cmd("ffmpeg", {{IN}}, OUT, settings, threads);
        // Checked here because shown drops the program before the texts are compared.
        QCOMPARE(cmd.first(), QString("ffmpeg"));
        QCOMPARE(shown(cmd), expected);
    }

    // Without shaping the command is the one of a conversion at the recorded level, whatever
    // the setting says (it takes effect through the shaping alone). With it, the filter comes
    // in, and the shaped rate unless the settings choose a rate.
    void build_ffmpeg_cmd_with_loudness_data() {
        // The filter column plays the part of a finished measurement. The test never measures
        // anything, so "loudnorm=X" is just a marker that must turn up after -af.
        QTest::addColumn<Json>("audio");
        QTest::addColumn<QString>("filter"); // empty: no loudness pass
        QTest::addColumn<QString>("expected");
        const QString plain =
            "-i IN -vn -threads 0 -map_metadata -1 -c:a libmp3lame -b:a 192k -y OUT";
        QTest::newRow("aus") << Json{{"loudness_target", "aus"}, {"true_peak", "-1.5"}} << ""
                             << plain;
        // A target alone changes nothing in the command. Without a filter in the shaping, the
        // result is the same as with loudness switched off.
        QTest::newRow("target set, nothing measured")
            << Json{{"loudness_target", "-16"}} << "" << plain;
        // The settings keep the original rate, so the -ar 48000 comes from the shaping.
        QTest::newRow("measured, original rate")
            << Json{{"loudness_target", "-16"}} << "loudnorm=X"
            << "-i IN -vn -threads 0 -map_metadata -1 -c:a libmp3lame -b:a 192k -af loudnorm=X -ar "
               "48000 -y OUT";
        // The chosen 22050 wins over the 48000 of the shaping, and -ar appears just once. The
        // filter stands after the codec and before the rate and channels.
        QTest::newRow("measured, rate chosen")
            << Json{{"output_format", "flac"}, {"sample_rate", "22050"}, {"channels", "Mono"}}
            << "loudnorm=X"
            << "-i IN -vn -threads 0 -map_metadata -1 -c:a flac -af loudnorm=X -ar 22050 -ac 1 -y "
               "OUT";
    }

    void build_ffmpeg_cmd_with_loudness() {
        QFETCH(Json, audio);
        QFETCH(QString, filter);
        QFETCH(QString, expected);
        // An empty filter column gives a default shaping, the same as leaving the argument out.
        // Otherwise the shaping carries a rate of 48000, different from the chosen rate in the
        // rows, so the expected text shows which of the two was used.
        const Shaping shaping = filter.isEmpty() ? Shaping{} : Shaping{filter, 48000};
        const QStringList cmd = _build_ffmpeg_cmd("ffmpeg", {{IN}}, OUT,
                                                  config::read_audio_settings(audio), 0, shaping);
        QCOMPARE(shown(cmd), expected);
    }

    // "Original" keeps the input's rate and channels where the encoder takes them, else the
    // nearest it takes; the filter converts only what changes.
    void output_shape_data() {
        QTest::addColumn<Json>("audio");
        QTest::addColumn<int>("input_rate");
        QTest::addColumn<int>("input_channels");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QString>("filter");
        // A Vorbis bitrate limits the sample rates the encoder takes, a quality does not. This
        // record is the limited case; the row with "VBR" is its counterpart and keeps 96000.
        const Json ogg_cbr{{"output_format", "ogg"}, {"encoding_mode", "CBR"}};
        QTest::newRow("mp3 at 44.1 kHz stereo: nothing")
            << Json::object() << 44100 << 2 << 44100 << 2 << "";
        QTest::newRow("mp3 from 96 kHz") << Json::object() << 96000 << 2 << 48000 << 2
                                         << "aformat=sample_rates=48000:channel_layouts=stereo";
        // 88200 lies above the rates MP3 knows, so the nearest is the highest of them, 48000. The
        // single channel is kept and still named, because a change of rate puts both parts into
        // the filter.
        QTest::newRow("mp3 from 88.2 kHz, nearest")
            << Json::object() << 88200 << 1 << 48000 << 1
            << "aformat=sample_rates=48000:channel_layouts=mono";
        // 37800 lies between two MP3 rates: 5800 above 32000 and 6300 below 44100. The nearer one
        // wins even though it is lower than the input.
        QTest::newRow("mp3 from 37.8 kHz, nearest")
            << Json::object() << 37800 << 2 << 32000 << 2
            << "aformat=sample_rates=32000:channel_layouts=stereo";
        // Six channels are reduced to two for MP3. The rate stays at 48000 and is therefore not
        // named in the filter, unlike in the rows where the rate changes.
        QTest::newRow("mp3 from 5.1")
            << Json::object() << 48000 << 6 << 48000 << 2 << "aformat=channel_layouts=stereo";
        QTest::newRow("ogg bitrate from 96 kHz")
            << ogg_cbr << 96000 << 2 << 48000 << 2
            << "aformat=sample_rates=48000:channel_layouts=stereo";
        QTest::newRow("ogg quality keeps 96 kHz")
            << Json{{"output_format", "ogg"}, {"encoding_mode", "VBR"}} << 96000 << 6 << 96000 << 6
            << "";
        QTest::newRow("flac keeps 96 kHz 5.1")
            << Json{{"output_format", "flac"}} << 96000 << 6 << 96000 << 6 << "";
        // The chosen channel count wins over the input's six, although the FLAC row above keeps
        // all of them. The rate is untouched, so the filter names the layout alone.
        QTest::newRow("wav mono from 5.1")
            << Json{{"output_format", "wav"}, {"channels", "Mono"}} << 44100 << 6 << 44100 << 1
            << "aformat=channel_layouts=mono";
        QTest::newRow("rate chosen") << Json{{"sample_rate", "22050"}} << 44100 << 2 << 22050 << 2
                                     << "aformat=sample_rates=22050:channel_layouts=stereo";
    }

    void output_shape() {
        QFETCH(Json, audio);
        QFETCH(int, input_rate);
        QFETCH(int, input_channels);
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(QString, filter);
        // The namespace has to be written out: inside this class the plain name means the test
        // slot, which hides the free function.
        const OutputShape shape = converter::output_shape(config::read_audio_settings(audio),
                                                          {input_rate, input_channels});
        QCOMPARE(shape.sample_rate, rate);
        QCOMPARE(shape.channels, channels);
        QCOMPARE(shape.filter, filter);
    }

    // At the level recorded, too, "Original" is a rate the encoder takes: libvorbis refuses a
    // bitrate at 96 kHz when it opens, a quality it takes.
    void original_rate_the_format_takes_data() {
        QTest::addColumn<Json>("audio");
        QTest::addColumn<QString>("rate");
        // The input has 96000 Hz in every row. 48000 therefore means the converter lowered the
        // rate for the encoder, and 96000 that it left the rate alone.
        QTest::newRow("mp3") << Json{{"output_format", "mp3"}} << "48000";
        QTest::newRow("ogg with a bitrate") << Json{{"output_format", "ogg"}} << "48000";
        QTest::newRow("ogg with a quality")
            << Json{{"output_format", "ogg"}, {"encoding_mode", "VBR"}} << "96000";
        QTest::newRow("flac") << Json{{"output_format", "flac"}} << "96000";
    }

    void original_rate_the_format_takes() {
        QFETCH(Json, audio);
        QFETCH(QString, rate);
        const AudioSettings settings = config::read_audio_settings(audio);
        const QString input = dir_.filePath("96khz.wav");
        // The first row makes the recording and the later ones reuse it. The check also lets any
        // single row run alone.
        if (!QFileInfo::exists(input)) {
            test::make_wav(input, 1.0, 96000);
        }
        // Both Ogg rows write to the same name. The second replaces the first one's result, which
        // works because overwriting is on when the record says nothing about it.
        const QString output = dir_.filePath("96khz." + settings.output_format);

        convert_single_file(input, output, tools_.ffmpeg, tools_.ffprobe, settings);

        QCOMPARE(test::probe_stream(output, "sample_rate"), rate);
    }

    // The encoder check runs once for one FFmpeg program and again when another program takes
    // its path; the answer kept for later runs names the program by path, size and time.
    void encoder_check_is_kept_per_program() {
        QTemporaryDir folder;
        // A stand-in that lists the encoders, counting its starts; a second one with a few
        // bytes more is another program at the same path.
        const auto place_program = [&](const QStringList& encoders, int extra_bytes) {
            QString listing;
            for (const QString& encoder : encoders) {
                // Follows the layout of FFmpeg's own encoder list: a column of flags, the
                // encoder's name, then a description.
                listing += " A....D " + encoder + "  test encoder\n";
            }
            const QString path = test::place_stand_in(folder.path(), "ffmpeg", listing.toUtf8());
            QFile program(path);
            if (program.open(QIODevice::Append)) {
                // The zero bytes go behind the end of the program and change its size. The second
                // program can then be told from the first even if both were written within the
                // same tick of the file time.
                program.write(QByteArray(extra_bytes, '\0'));
            }
            return path;
        };
        // Each start leaves one x in the file, so the number of x is the number of starts. No file
        // yet means no start.
        const auto call_count = [&] {
            QFile file(folder.filePath("ffmpeg.calls"));
            return file.open(QIODevice::ReadOnly) ? file.readAll().count('x') : 0;
        };
        const QString program = place_program(REQUIRED_ENCODERS, 0);

        // The first call starts the program, the second has to be answered from what the first
        // found out. The count of 1 below proves it.
        _verify_encoders(program);
        _verify_encoders(program);
        QCOMPARE(call_count(), 1);
        keep_encoder_check(program);
        const Json kept =
            json_file::read(QDir(config::CONFIG_DIR()).filePath("ffmpeg_check.json")).document;
        // Path and size are two of the marks by which a later run recognises the program. If the
        // record did not match the file, the kept answer would be of no use to that run.
        QCOMPARE(kept.value("ffmpeg", std::string()), to_utf8(program));
        QCOMPARE(kept.value("size", qint64(0)), QFileInfo(program).size());

        // Same path, other program: it knows only flac and is 64 bytes longer at the end. The old
        // answer must not be used, so the check starts it, finds libmp3lame missing and reports
        // it. The count goes on from 1 to 2, because the file with the marks stays in the folder.
        place_program({"flac"}, 64);
        const QString message = error_text([&] { _verify_encoders(program); });
        QVERIFY2(message.contains("libmp3lame"), qPrintable(message));
        QCOMPARE(call_count(), 2);
    }

    // Vorbis quality is calculated with as a whole number, so text that is not one cannot be
    // turned round and is refused instead of guessed. For MP3 the text is passed through without
    // that calculation.
    void build_ffmpeg_cmd_rejects_fractional_vorbis_quality_data() {
        QTest::addColumn<QString>("quality");
        QTest::newRow("fraction") << "2.5";
        QTest::newRow("word") << "gut";
        QTest::newRow("empty") << "";
    }

    void build_ffmpeg_cmd_rejects_fractional_vorbis_quality() {
        QFETCH(QString, quality);
        const Json audio{{"output_format", "ogg"},
                         {"encoding_mode", "VBR"},
                         {"vbr_quality", quality.toStdString()}};
        const QString message = error_text(
            [&] { _build_ffmpeg_cmd("ffmpeg", {{IN}}, OUT, config::read_audio_settings(audio)); });
        // The message must repeat the refused value in quotation marks, so that the user finds the
        // setting it came from.
        QVERIFY2(message.contains("\"" + quality + "\""), qPrintable(message));
    }

    void parse_progress_line_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<double>("duration");
        QTest::addColumn<int>("percent"); // -1: no report

        QTest::newRow("half") << "size=  1kB time=00:00:05.00 bitrate=1.6kbits/s" << 10.0 << 50;
        // 2.999 of 10 seconds is 29.99 percent, which is cut to 29 and not rounded to 30.
        QTest::newRow("truncated") << "time=00:00:02.999 bitrate=x" << 10.0 << 29;
        // One minute and 2.5 seconds are 62.5 seconds, half of 125.
        QTest::newRow("worked example") << "frame=1 time=00:01:02.50 speed=1x" << 125.0 << 50;
        // FFmpeg can report slightly more than the probed duration. 10.04 of 10 seconds is 100.4
        // percent and is reported as 100.
        QTest::newRow("above duration") << "time=00:00:10.04 bitrate=x" << 10.0 << 100;
        // A negative time is a valid report of 0 percent. It differs from N/A in the next row,
        // which gives no report at all.
        QTest::newRow("negative") << "time=-01:00:01.00 bitrate=x" << 10.0 << 0;
        QTest::newRow("N/A") << "size=N/A time=N/A bitrate=N/A" << 10.0 << -1;
        // A time needs exactly three pieces between its colons. Two or four give no report, so a
        // damaged line cannot be read as minutes or hours by mistake.
        QTest::newRow("two pieces") << "time=00:05.00 bitrate=x" << 10.0 << -1;
        QTest::newRow("four pieces") << "time=00:00:00:05.00 x" << 10.0 << -1;
        // The first time in the line counts: 1 of 10 seconds is 10 percent, and the 9 seconds
        // behind it are ignored.
        QTest::newRow("doubled time=") << "time=00:00:01.00 time=00:00:09.00" << 10.0 << 10;
        // The first value ends where the next time= begins, even without a blank between them, so
        // this reads 2 seconds and gives 20 percent.
        QTest::newRow("doubled without blank") << "time=00:00:02.00time=00:00:09.00" << 10.0 << 20;
        QTest::newRow("value at end of line") << "speed=1x time=00:00:07.50" << 10.0 << 75;
        QTest::newRow("hours") << "time=01:00:00.00" << 7200.0 << 50;
        QTest::newRow("no time") << "Stream #0:0: Audio: pcm_s16le" << 10.0 << -1;
        QTest::newRow("piece is a word") << "time=00:ab:01.00" << 10.0 << -1;
        // The lines of FFmpeg's key=value progress report: only out_time counts, once.
        QTest::newRow("report: out_time") << "out_time=00:00:05.000000" << 10.0 << 50;
        // This key and the next describe the same position as out_time. Taking them as well would
        // report one step several times, or read a plain number as a clock time.
        QTest::newRow("report: out_time_us") << "out_time_us=5000000" << 10.0 << -1;
        QTest::newRow("report: out_time_ms") << "out_time_ms=5000000" << 10.0 << -1;
        QTest::newRow("report: out_time N/A") << "out_time=N/A" << 10.0 << -1;
        // A huge negative time stands in the report until the first packet is written. It counts
        // as 0 percent, like any other negative time.
        QTest::newRow("report: before the first packet")
            << "out_time=-577014:32:22.775808" << 10.0 << 0;
        QTest::newRow("report: end") << "progress=end" << 10.0 << -1;
    }

    void parse_progress_line() {
        QFETCH(QString, line);
        QFETCH(double, duration);
        QFETCH(int, percent);
        const std::optional<int> parsed = _parse_progress_line(line, duration);
        // The function returns no value for a line without progress. Here -1 stands for that,
        // which cannot be mistaken for a percentage as negative times already come back as 0.
        QCOMPARE(parsed.value_or(-1), percent);
    }

    void line_splitter_data() {
        QTest::addColumn<QByteArrayList>("chunks");
        QTest::addColumn<QByteArrayList>("lines");

        QTest::newRow("lf") << QByteArrayList{"a\nb\n"} << QByteArrayList{"a", "b"};
        // FFmpeg ends its statistics lines with a bare carriage return, so that the next one
        // overwrites it on a terminal. Waiting for a line feed would hold them all back until the
        // end.
        QTest::newRow("bare cr") << QByteArrayList{"p1\rp2\r"} << QByteArrayList{"p1", "p2"};
        QTest::newRow("crlf is one ending") << QByteArrayList{"a\r\nb"} << QByteArrayList{"a", "b"};
        // The first chunk ends in the middle of a line ending. The splitter has to remember the
        // carriage return until the next chunk, or the line feed at its start would count as an
        // empty line and the result would be "a", "", "b", "".
        QTest::newRow("crlf split over chunks")
            << QByteArrayList{"a\r", "\nb\r", "\n"} << QByteArrayList{"a", "b"};
        QTest::newRow("line split over chunks")
            << QByteArrayList{"tim", "e=1\r"} << QByteArrayList{"time=1"};
        QTest::newRow("empty lines kept") << QByteArrayList{"\n\n"} << QByteArrayList{"", ""};
        // "y" has no ending and comes out through finish alone. In the first row, where the input
        // ends with a line feed, finish must not add an empty line.
        QTest::newRow("last line without ending")
            << QByteArrayList{"x\ny"} << QByteArrayList{"x", "y"};
    }

    void line_splitter() {
        QFETCH(QByteArrayList, chunks);
        QFETCH(QByteArrayList, lines);
        QByteArrayList seen;
        LineSplitter splitter([&](const QByteArray& line) { seen << line; });
        for (const QByteArray& chunk : chunks) {
            splitter.feed(chunk);
        }
        // The child's output may end without a line ending, so the rest is handed out here.
        // Without this call the last line, often the one with the error, would be lost.
        splitter.finish();
        QCOMPARE(seen, lines);
    }

    // The encodings differ in bytes per sample and channels, from 1 byte per frame for 8-bit mono
    // to 8 for float stereo. A length worked out with a fixed frame size would fail in one of the
    // rows.
    void wav_header_length_matches_ffprobe_data() {
        QTest::addColumn<QStringList>("encoding");
        QTest::newRow("16-bit stereo") << QStringList{"-ac", "2", "-c:a", "pcm_s16le"};
        QTest::newRow("8-bit mono") << QStringList{"-ac", "1", "-c:a", "pcm_u8"};
        QTest::newRow("24-bit") << QStringList{"-ac", "2", "-c:a", "pcm_s24le"};
        QTest::newRow("float") << QStringList{"-ac", "2", "-c:a", "pcm_f32le"};
        QTest::newRow("with a LIST chunk")
            << QStringList{"-ac", "2", "-c:a", "pcm_s16le", "-metadata", "title=Predigt"};
    }

    void wav_header_length_matches_ffprobe() {
        QFETCH(QStringList, encoding);
        const QString path = dir_.filePath("header.wav");
        test::run_tool("ffmpeg", QStringList{"-v", "error", "-y", "-f", "lavfi", "-i",
                                             "sine=frequency=440:duration=3.5"} +
                                     encoding + QStringList{path});
        const std::optional<WavLength> from_header = wav_header_length(path);
        QVERIFY(from_header);
        // The header has to agree with FFprobe to within a millisecond, since its length is used
        // in place of a probe. The next check adds that for a complete file the length by size
        // equals the one by header.
        QVERIFY(qAbs(from_header->header_seconds - get_duration(path, tools_.ffprobe)) < 0.001);
        QCOMPARE(from_header->file_seconds, from_header->header_seconds);
    }

    void wav_header_length_leaves_the_rest_to_ffprobe_data() {
        QTest::addColumn<QByteArray>("bytes");
        // Builds a WAV by hand: 16 bytes of format data for 44100 Hz stereo with 16 bits, thus 4
        // bytes a frame and 44100 * 4 bytes a second. data_size is what the header claims and
        // data_bytes what really follows, so the two can be made to disagree.
        const auto wav = [](quint16 tag, quint32 data_size, qsizetype data_bytes) {
            QByteArray fmt(16, '\0');
            qToLittleEndian<quint16>(tag, fmt.data());
            qToLittleEndian<quint16>(2, fmt.data() + 2);
            qToLittleEndian<quint32>(44100, fmt.data() + 4);
            qToLittleEndian<quint32>(44100 * 4, fmt.data() + 8);
            qToLittleEndian<quint16>(4, fmt.data() + 12);
            qToLittleEndian<quint16>(16, fmt.data() + 14);
            QByteArray size(4, '\0');
            qToLittleEndian<quint32>(data_size, size.data());
            // The length of 20 must be given because the text holds zero bytes; without it the
            // array would end right after "RIFF". The 20 bytes are five fields of 4: RIFF, its
            // size, WAVE, the fmt name and the fmt size of 16.
            return QByteArray("RIFF\0\0\0\0WAVEfmt \x10\0\0\0", 20) + fmt + "data" + size +
                   QByteArray(data_bytes, '\0');
        };
        QTest::newRow("plain PCM is read") << wav(1, 400, 400);
        QTest::newRow("not RIFF") << QByteArray("kein Audio");
        // The same bytes as the plain row with another format tag. For compressed audio the size
        // says nothing reliable about the length, so no value comes back.
        QTest::newRow("compressed") << wav(0x55, 400, 400);
        // A writer that streams cannot go back to fill in the size and leaves the largest value.
        // The header claims 4294967295 bytes and 400 follow, yet a length is still expected.
        QTest::newRow("streamed size is read") << wav(1, 0xFFFFFFFF, 400);
        QTest::newRow("empty data") << wav(1, 0, 0);
        QTest::newRow("RF64") << QByteArray("RF64\xff\xff\xff\xffWAVE");
    }

    void wav_header_length_leaves_the_rest_to_ffprobe() {
        QFETCH(QByteArray, bytes);
        const QString path = dir_.filePath("crafted.wav");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        // The row's name decides what is expected: a name ending in "is read" must give a length,
        // any other must give none. Renaming a row can therefore turn its meaning round.
        const bool readable = QString(QTest::currentDataTag()).endsWith("is read");
        QCOMPARE(wav_header_length(path).has_value(), readable);
    }

    // A recorder that stopped updating the header, or a file cut off: the audio the file holds
    // is converted, and the note says how header and file disagree.
    void header_and_size_disagree_data() {
        QTest::addColumn<int>("header_seconds");
        QTest::addColumn<int>("file_seconds");
        QTest::addColumn<QString>("note");
        // Here the header claims 32000 bytes and the file holds 480000. In the next row it is the
        // other way round, and the note then speaks of a recording cut off.
        QTest::newRow("header too short") << 2 << 30
                                          << "Die Kopfdaten geben 2 s an, die Datei ist 30 s lang. "
                                             "Umgewandelt wurde die ganze Aufnahme (30 s).";
        QTest::newRow("file cut off") << 30 << 2
                                      << "Die Aufnahme ist abgeschnitten: Die Kopfdaten geben 30 "
                                         "s an, die Datei enthält 2 s. Umgewandelt wurde, was "
                                         "vorhanden ist.";
        // With header and size in agreement there is nothing to tell the user, so the conversion
        // returns an empty note.
        QTest::newRow("agree") << 3 << 3 << QString();
    }

    void header_and_size_disagree() {
        QFETCH(int, header_seconds);
        QFETCH(int, file_seconds);
        QFETCH(QString, note);
        const QString path = dir_.filePath("laenge.wav");
        test::make_wav(path, file_seconds, 8000, 1);
        QFile file(path);
        // Opened for reading and writing, which keeps the content, so that just the size field is
        // replaced in place.
        QVERIFY(file.open(QIODevice::ReadWrite));
        const QByteArray bytes = file.readAll();
        const qsizetype data = bytes.indexOf("data");
        QVERIFY(data > 0);
        // ffmpeg writes 16-bit samples: 16000 bytes per second of mono at 8 kHz.
        uchar size[4];
        // WAV stores its numbers with the lowest byte first on every platform. For a claimed 2
        // seconds this writes 32000, for 30 seconds 480000.
        qToLittleEndian<quint32>(quint32(header_seconds * 16000), size);
        // The size field follows directly after the four letters of the chunk's name, hence the 4.
        QVERIFY(file.seek(data + 4));
        QCOMPARE(file.write(reinterpret_cast<const char*>(size), 4), qint64(4));
        file.close();

        const QString output = dir_.filePath("laenge.mp3");
        QCOMPARE(convert_single_file(path, output, tools_.ffmpeg, tools_.ffprobe), note);
        const double converted = get_duration(output, tools_.ffprobe);
        // The result has to last as long as the audio in the file, not as long as the header
        // claims. The 0.2 seconds leave room for the padding an MP3 encoder adds.
        QVERIFY2(qAbs(converted - file_seconds) < 0.2, qPrintable(QString::number(converted)));
    }

    void converts_each_format_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("codec");
        QTest::newRow("mp3") << "mp3"
                             << "mp3";
        QTest::newRow("flac") << "flac"
                              << "flac";
        QTest::newRow("ogg") << "ogg"
                             << "vorbis";
        QTest::newRow("wav") << "wav"
                             << "pcm_s16le";
    }

    void converts_each_format() {
        QFETCH(QString, format);
        QFETCH(QString, codec);
        const QString input = dir_.filePath("format.wav");
        test::make_wav(input);
        // Nothing in the test creates the folder "out", so the conversion has to make it.
        const QString output = dir_.filePath("out/format." + format);
        convert_single_file(input, output, tools_.ffmpeg, tools_.ffprobe,
                            AudioSettings{.output_format = format});
        // The probe gives the name of the codec, not of the encoder: what libvorbis writes is
        // reported as vorbis.
        QCOMPARE(test::probe_stream(output, "codec_name"), codec);
    }

    void sample_rate_and_channels_data() {
        QTest::addColumn<QString>("sample_rate");
        QTest::addColumn<QString>("channels");
        QTest::addColumn<QString>("expected_rate");
        QTest::addColumn<QString>("expected_channels");
        QTest::newRow("original") << "Original"
                                  << "Original"
                                  << "44100"
                                  << "2";
        QTest::newRow("22050 mono") << "22050"
                                    << "Mono"
                                    << "22050"
                                    << "1";
        QTest::newRow("48000 stereo from mono") << "48000"
                                                << "Stereo"
                                                << "48000"
                                                << "2";
    }

    void sample_rate_and_channels() {
        QFETCH(QString, sample_rate);
        QFETCH(QString, channels);
        QFETCH(QString, expected_rate);
        QFETCH(QString, expected_channels);
        const QString input = dir_.filePath("rate.wav");
        // The row with 48000 starts from one channel, so its two channels must come from the
        // setting. The other rows start from two, which lets "Mono" show its effect and "Original"
        // its lack of one.
        test::make_wav(input, 1.0, 44100, sample_rate == "48000" ? 1 : 2);
        const QString output = dir_.filePath("rate.wav.flac");
        convert_single_file(input, output, tools_.ffmpeg, tools_.ffprobe,
                            AudioSettings{.output_format = "flac",
                                          .sample_rate = sample_rate,
                                          .channels = channels});
        QCOMPARE(test::probe_stream(output, "sample_rate"), expected_rate);
        QCOMPARE(test::probe_stream(output, "channels"), expected_channels);
    }

    // Progress comes from FFmpeg's progress report alone: a file name that looks like a
    // statistics line in what FFmpeg says about its input never passes for progress.
    void progress_is_whole_and_never_goes_down_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain name") << "long";
        // Of a 20 second recording, 00:00:19 would read as 95 percent. Taken from the name at the
        // start, it would put 95 ahead of the true small values and the reports would then go
        // down.
        QTest::newRow("name holding a time") << "Probe time=00:00:19 Chor";
    }

    void progress_is_whole_and_never_goes_down() {
        QFETCH(QString, name);
        const QString input = dir_.filePath(name + ".wav");
        test::make_wav(input, 20.0);
        QList<int> reports;
        convert_single_file(input, dir_.filePath(name + ".mp3"), tools_.ffmpeg, tools_.ffprobe, {},
                            0, [&](int percent) { reports << percent; });
        // Without this check a conversion that reports nothing would pass the loop below untested.
        QVERIFY(!reports.isEmpty());
        for (qsizetype i = 0; i < reports.size(); ++i) {
            QVERIFY(reports[i] >= 0 && reports[i] <= 100);
            QVERIFY2(i == 0 || reports[i] >= reports[i - 1], "progress went down");
        }
        // The last report need not be 100, as FFmpeg's final report can lie a little short of the
        // probed length.
        QVERIFY(reports.last() > 90);
    }

    void missing_input_fails_with_duration_message() {
        const QString output_folder = dir_.filePath("missing/sub");
        const QString message = error_text([&] {
            convert_single_file(dir_.filePath("nicht da.wav"), output_folder + "/x.mp3",
                                tools_.ffmpeg, tools_.ffprobe);
        });
        // The message names the file without its folder. The folder for the output exists all the
        // same, so it is made before the duration is asked for.
        QCOMPARE(message, QString("Dauer der Datei konnte nicht ermittelt werden: nicht da.wav"));
        QVERIFY(QDir(output_folder).exists());
    }

    void non_audio_input_fails_with_duration_message() {
        const QString input = dir_.filePath("notiz.wav");
        QFile file(input);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("kein Audio");
        file.close();
        // A file without readable audio gives a duration of 0.0 and no exception, so 0.0 has to be
        // treated as unknown and not as an empty recording.
        QCOMPARE(get_duration(input, tools_.ffprobe), 0.0);
    }

    // With overwriting off, an output that is there before the conversion, or one that
    // appears while it runs, stays as it is, and the conversion leaves nothing else behind.
    void existing_output_kept_without_overwrite_data() {
        QTest::addColumn<bool>("appears_while_converting");
        QTest::newRow("there before") << false;
        QTest::newRow("appears while converting") << true;
    }

    void existing_output_kept_without_overwrite() {
        QFETCH(bool, appears_while_converting);
        QTemporaryDir folder;
        const QString input = folder.filePath("keep.wav");
        test::make_wav(input, 5.0);
        const QString output = folder.filePath("keep.mp3");
        // NewOnly makes opening fail if the file is already there, so this never overwrites a
        // result of the conversion unnoticed. A QVERIFY that fails in here records the failure but
        // leaves just the lambda.
        const auto write_earlier_result = [&] {
            QFile existing(output);
            QVERIFY(existing.open(QIODevice::WriteOnly | QIODevice::NewOnly));
            existing.write("earlier result");
        };
        if (!appears_while_converting) {
            write_earlier_result();
        }
        // The first progress report comes while FFmpeg runs, so the file appears after any check
        // made at the start and before the result gets its name. In the row where the file was
        // there before, this does nothing.
        const PercentCallback on_progress = [&](int) {
            if (!QFileInfo::exists(output)) {
                write_earlier_result();
            }
        };

        const QString message = error_text([&] {
            convert_single_file(input, output, tools_.ffmpeg, tools_.ffprobe,
                                AudioSettings{.overwrite_existing = false}, 0, on_progress);
        });
        QCOMPARE(message,
                 QString("Ausgabedatei existiert bereits und wird nicht überschrieben: keep.mp3"));
        QFile kept(output);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("earlier result"));
        // The listing covers the whole folder, so a temporary file left by the refused conversion
        // would show up here.
        QCOMPARE(test::files_below(folder.path()), (QStringList{"keep.mp3", "keep.wav"}));
    }

    // Every failure says first, in German, what it means for the file; FFmpeg's English
    // follows in brackets.
    void failure_is_explained_in_german_data() {
        // The explanation column holds just the beginning of the German sentence, since the test
        // compares the start of the text. The wording behind it can change without touching the
        // table.
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("explanation");
        QTest::newRow("damaged") << 1 << "pipe:0: Invalid data found when processing input"
                                 << "Die Datei ist beschädigt oder enthält kein Audio";
        QTest::newRow("encoder refuses")
            << 1
            << "Error while opening encoder for output stream #0:0 - maybe incorrect parameters"
            << "Der Encoder nimmt diese Aufnahme mit diesen Einstellungen nicht an";
        QTest::newRow("channels") << 1 << "Error while processing the decoded data for stream #0:0"
                                  << "Kanäle oder Abtastrate der Aufnahme ließen sich nicht";
        QTest::newRow("crash") << -6 << "psymodel.c:576: calc_energy: Assertion `el >= 0' failed."
                               << "FFmpeg ist bei dieser Aufnahme abgestürzt";
        QTest::newRow("no decoder") << 1 << "Decoder (codec none) not found for input stream #0:0"
                                    << "Die Aufnahme ist in einer Art gespeichert";
        QTest::newRow("full disk") << 1 << "av_interleaved_write_frame(): No space left on device"
                                   << "Kein Platz mehr auf dem Datenträger";
        QTest::newRow("nothing said") << 1 << ""
                                      << "Die Aufnahme konnte nicht umgewandelt werden";
    }

    void failure_is_explained_in_german() {
        QFETCH(int, exit_code);
        QFETCH(QString, reason);
        QFETCH(QString, explanation);
        const QString text = _ffmpeg_failure_text(exit_code, "Predigt.wav", reason);
        const QString start = QString("FFmpeg-Fehler (Code %1) bei: Predigt.wav – %2")
                                  .arg(exit_code)
                                  .arg(explanation);
        QVERIFY2(text.startsWith(start), qPrintable(text));
        // With a reason the text ends in that reason in brackets, unchanged. Without one there
        // must be no brackets at all, not an empty pair.
        QVERIFY2(reason.isEmpty() ? !text.endsWith(')') : text.endsWith(" (" + reason + ")"),
                 qPrintable(text));
    }

    // A failed conversion leaves neither a file under the output's name nor a temporary
    // one, and its message carries what FFmpeg said, a full disk named in German first.
    // libvorbis refuses 320 kbit/s for mono. On a disk that fills up only when FFmpeg
    // finishes the file, it ends with code 0.
    void failed_conversion_leaves_no_file_data() {
        // Ends with the opening bracket on purpose: it proves that the German sentence is followed
        // by what FFmpeg said.
        const QString FULL_DISK = "Kein Platz mehr auf dem Datenträger (";
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("bitrate");
        QTest::addColumn<bool>("full_disk");
        QTest::addColumn<QString>("message_start");
        QTest::addColumn<QString>("reason_part");
        const QString failed = "FFmpeg-Fehler (Code 1) bei: ton.wav – ";
        QTest::newRow("setting the encoder refuses") << "ogg"
                                                     << "320" << false << failed << "encoder";
        QTest::newRow("full disk, wav") << "wav"
                                        << "320" << true << failed << FULL_DISK;
        // 30 seconds at 320 kbit/s are about 1.2 million bytes, far more than the 204800 the disk
        // holds, so writing fails midway. The WAV above needs about 2.6 million, whatever bitrate
        // its row names.
        QTest::newRow("full disk in the middle of an mp3") << "mp3"
                                                           << "320" << true << failed << FULL_DISK;
        // 30 seconds at 64 kbit/s are about 240000 bytes, just over the disk's 204800. The lack of
        // room shows up only near the end, and the message then has to come from a check other
        // than the exit code.
        QTest::newRow("full disk at the end of an mp3: code 0")
            << "mp3"
            << "64" << true
            << "FFmpeg konnte die Ausgabe nicht vollständig schreiben bei: ton.wav – " << FULL_DISK;
    }

    void failed_conversion_leaves_no_file() {
        QFETCH(QString, format);
        QFETCH(QString, bitrate);
        QFETCH(bool, full_disk);
        QFETCH(QString, message_start);
        QFETCH(QString, reason_part);
        QTemporaryDir folder;
        const QString input = folder.filePath("ton.wav");
        test::make_wav(input, 30.0, 44100, 1);
        const QString output_folder = folder.filePath("aus");
        QVERIFY(QDir().mkpath(output_folder));
        // Just some rows need the small disk, so it is created on demand. Declared after the
        // folder, it is destroyed first, while the folder it lies in still exists.
        std::optional<test::SmallDisk> disk;
        if (full_disk) {
            disk.emplace(output_folder, 200 * 1024);
            // Not every system lets a test mount a disk. The row is then skipped with the reason
            // instead of failing.
            if (!disk->mounted()) {
                QSKIP(qPrintable(disk->reason()));
            }
        }

        const QString message = error_text([&] {
            convert_single_file(input, output_folder + "/ton." + format, tools_.ffmpeg,
                                tools_.ffprobe,
                                AudioSettings{.output_format = format, .bitrate = bitrate});
        });
        QVERIFY2(message.startsWith(message_start), qPrintable(message));
        QVERIFY2(message.contains(reason_part, Qt::CaseInsensitive), qPrintable(message));
        // Looked at while the small disk is still there, so the listing shows that disk and not
        // the folder beneath it.
        QCOMPARE(test::files_below(output_folder), QStringList());
    }

    // A temporary file whose size on the disk is not what its writer wrote is not whole: it
    // is not published and goes, and nothing of the run stays behind.
    void temporary_that_is_not_whole_is_not_published() {
        QTemporaryDir folder;
        const QString final_path = folder.filePath("Predigt.flac");
        QString message;
        {
            // The run is declared first and so outlives the pending output that uses it. Both end
            // with this block, before the folder is listed below.
            OutputRun run;
            PendingOutput pending(final_path, run);
            QFile temporary(pending.path());
            QVERIFY(temporary.open(QIODevice::WriteOnly));
            QCOMPARE(temporary.write(QByteArray(1000, 'F')), qint64(1000));
            // Closing writes out what is still buffered, so that the file really has its 1000
            // bytes when publish compares sizes.
            temporary.close();
            // 1001 is the number of bytes the writer claims, one more than the file has. A
            // difference of a single byte is enough to refuse it, and the message names both
            // numbers.
            message = error_text([&] { pending.publish(false, 1001); });
        }
        QCOMPARE(message, QString("Ausgabedatei konnte nicht gespeichert werden: Predigt.flac "
                                  "(unvollständig, nur 1000 von 1001 Bytes stehen auf dem "
                                  "Datenträger)"));
        QCOMPARE(test::files_below(folder.path()), QStringList());
    }

    // An input whose cover picture FFmpeg reads as a video stream: the output has no video
    // stream, whatever its format, and Ogg and WAV, which would refuse one, still convert.
    void cover_inside_the_input_is_left_out_data() {
        QTest::addColumn<QString>("format");
        QTest::newRow("mp3") << "mp3";
        QTest::newRow("flac") << "flac";
        QTest::newRow("ogg") << "ogg";
        QTest::newRow("wav") << "wav";
    }

    void cover_inside_the_input_is_left_out() {
        QFETCH(QString, format);
        const QString picture = dir_.filePath("bild.png");
        const QString input = dir_.filePath("mit Bild.mp3");
        // The first row builds the input and the other formats reuse it.
        if (!QFileInfo::exists(input)) {
            // The picture in the MP3's ID3 tag, as a tagger leaves it, which FFmpeg reads as
            // a video stream.
            QImage image(8, 8, QImage::Format_RGB32);
            image.fill(Qt::red);
            QVERIFY(image.save(picture, "PNG"));
            test::make_wav(dir_.filePath("ohne Bild.wav"));
            test::run_tool("ffmpeg", {"-v", "error", "-y", "-i", dir_.filePath("ohne Bild.wav"),
                                      "-c:a", "libmp3lame", input});
            metadata::apply_id3_tags(input, "Predigt", "Chor", "Gottesdienst", 1, "2026", picture);
        }
        const QString video_streams =
            "-select_streams v -show_entries stream=codec_name -of csv=p=0";
        // Proves first that FFprobe really sees the picture as a video stream. Without this the
        // test would also pass with an input that never had one.
        QCOMPARE(
            test::run_tool("ffprobe", QStringList{"-v", "error", input} + video_streams.split(' '))
                .trimmed(),
            QString("png"));

        // In the wav row this is the name of the plain recording made above, which is then
        // overwritten. That does no harm, as the MP3 input has been built from it by then.
        const QString output = dir_.filePath("ohne Bild." + format);
        convert_single_file(input, output, tools_.ffmpeg, tools_.ffprobe,
                            AudioSettings{.output_format = format});
        QCOMPARE(
            test::run_tool("ffprobe", QStringList{"-v", "error", output} + video_streams.split(' '))
                .trimmed(),
            QString());
        // An empty answer about video could also come from an unreadable output. This makes sure
        // the file holds a stream with a known codec.
        QVERIFY(!test::probe_stream(output, "codec_name").isEmpty());
    }

    void awkward_paths_convert_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::newRow("blanks") << "mit Leer zeichen"
                                << "Predigt Teil 1";
        QTest::newRow("umlauts") << "Gottesdienst Übung"
                                 << "Größe äöü ß";
        QTest::newRow("quotes") << "it's \"quoted\""
                                << "say \"hi\" 'there'";
        // If the command went through a shell, these signs would be replaced or run as commands
        // and the file would not be found. The arguments have to reach FFmpeg one by one and
        // unchanged.
        QTest::newRow("dollar and shell signs") << "$HOME $(echo x)"
                                                << "`id`; & | $PATH";
        QTest::newRow("signs of the Windows command line") << "100% ^Anteil"
                                                           << "a & b ^ c %PATH% !x!";
    }

    void awkward_paths_convert() {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        // Some systems do not allow all of these signs in a name. Both parts are asked about
        // before anything is created, and the row is skipped with the reason.
        for (const QString& part : {folder, name}) {
            if (const QString reason = test::system::name_missing_reason(part); !reason.isEmpty()) {
                QSKIP(qPrintable(reason));
            }
        }
        QVERIFY(QDir(dir_.path()).mkpath(folder));
        const QString input = dir_.filePath(folder + "/" + name + ".wav");
        test::make_wav(input);
        const QString output = dir_.filePath(folder + "/out " + name + ".mp3");
        convert_single_file(input, output, tools_.ffmpeg, tools_.ffprobe);
        QCOMPARE(test::probe_stream(output, "codec_name"), QString("mp3"));
    }

    // A child is waited for in steps: the stop or the time limit ends it together with what it
    // started (its process group), and the wait says which.
    void child_wait_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<int>("limit_ms");
        QTest::addColumn<int>("expected");
        // "finished" means the child ended by itself. The code 3 is no success, but judging it is
        // left to the caller.
        QTest::newRow("finishes") << "exit 3" << false << 30000 << int(ChildWait::finished);
        // The shell starts one sleep in the background and waits for the other, so ending the
        // shell alone would leave processes behind. The limit of 300 seconds lies far off, so it
        // must be the stop that ends the wait.
        QTest::newRow("stopped") << "sleep 300 & sleep 300" << true << 300000
                                 << int(ChildWait::stopped);
        QTest::newRow("time limit")
            << "sleep 300 & sleep 300" << false << 300 << int(ChildWait::timed_out);
    }

    void child_wait() {
        QFETCH(QString, script);
        QFETCH(bool, stop);
        QFETCH(int, limit_ms);
        QFETCH(int, expected);
        if (const QString reason = test::system::shell_scripts_missing_reason();
            !reason.isEmpty()) {
            QSKIP(qPrintable(reason));
        }
        QProcess child;
        start_child(child, {"/bin/sh", "-c", script});
        // Taken while the child runs, as QProcess gives 0 once it has ended. The number of the
        // child also serves as the number of its group, so the child has to lead a group of its
        // own.
        const qint64 group = child.processId();
        std::stop_source source;
        // Sleeps 300 ms so that the stop arrives while the wait is already going on. The thread is
        // declared after the source and joins when it is destroyed, so the source outlives it.
        std::jthread stopper([&source, stop] {
            if (stop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                source.request_stop();
            }
        });
        QCOMPARE(
            int(wait_for_child(child, source.get_token(), std::chrono::milliseconds(limit_ms))),
            expected);
        // The child must have ended by the time the wait returns, not just have been told to. The
        // group is asked about repeatedly afterwards, since a killed process can take a moment to
        // disappear.
        QCOMPARE(child.state(), QProcess::NotRunning);
        // Nothing of the group is left, the background sleep included.
        QTRY_VERIFY(!test::system::process_group_alive(group));
    }

    // A playlist that names a pipe makes FFprobe wait for ever: a stop ends the probe, and the
    // batch ends with the entry cancelled instead of waiting for it.
    void stop_ends_a_probe_that_never_answers() {
        if (const QString reason = test::system::fifos_missing_reason(); !reason.isEmpty()) {
            QSKIP(qPrintable(reason));
        }
        const QString folder = dir_.filePath("haengt");
        QDir().mkpath(folder);
        const QString recording = test::make_hanging_recording(folder, "Predigt.wav");
        std::stop_source source;
        std::jthread stopper([&source] { stop_once_probing(source); });
        // A stopped probe gives 0.0, the same as an unreadable file. The caller has to look at the
        // stop token to tell the two apart.
        QCOMPARE(get_duration(recording, tools_.ffprobe, source.get_token()), 0.0);
        QCOMPARE(test::ffmpeg_children("ffprobe"), 0);
        // The first helper must be done before the batch starts, because it watches for any
        // ffprobe of this program and would react to the batch's as well.
        stopper.join();

        // A stop cannot be taken back once requested, so the batch needs a new source.
        std::stop_source batch_stop;
        std::jthread batch_stopper([&batch_stop] { stop_once_probing(batch_stop); });
        QList<FailedFile> not_converted;
        run_batch_conversion(
            {.entries = {{recording, {}}}, .export_dir = dir_.filePath("haengt-aus")}, {},
            [&](const QStringList&, const QList<FailedFile>& failed, const QList<FileNote>&) {
                // Copies the list, which is needed after the callback has returned. The checks
                // below read it right after the batch call, so the callback must have run by then.
                not_converted = failed;
            },
            batch_stop.get_token());
        // Comes before the access to the first entry, which would not be valid in an empty list.
        // The cancelled recording is listed among the failed files and is told apart by its
        // outcome.
        QCOMPARE(not_converted.size(), 1);
        QCOMPARE(not_converted[0].outcome, Outcome::cancelled);
        QCOMPARE(test::ffmpeg_children("ffprobe"), 0);
    }

    void missing_ffmpeg_gives_german_message() {
        const QByteArray saved_path = qgetenv("PATH");
        QTemporaryDir empty;
        qputenv("PATH", empty.path().toLocal8Bit());
        const QString message = error_text([] { _ensure_ffmpeg(); });
        // Put back before the comparison, since a failing QCOMPARE leaves the function at once and
        // the later tests would then search the empty folder.
        qputenv("PATH", saved_path);
        QCOMPARE(message, QString("FFmpeg wurde nicht gefunden. Bitte FFmpeg installieren oder "
                                  "neben das Programm legen."));
    }

    void ffmpeg_without_encoders_is_named() {
        // A stand-in ffmpeg that lists only two of the four encoders.
        QTemporaryDir bin;
        test::place_stand_in(bin.path(), "ffmpeg",
                             "Encoders:\n ------\n"
                             " A....D flac                 FLAC\n"
                             " A....D pcm_s16le            PCM\n");
        QVERIFY(QFile::copy(tools_.ffprobe, bin.filePath(QFileInfo(tools_.ffprobe).fileName())));

        const QByteArray saved_path = qgetenv("PATH");
        qputenv("PATH", test::system::search_path_with(bin.path()).toLocal8Bit());
        const QString message = error_text([] { _ensure_ffmpeg(); });
        qputenv("PATH", saved_path);
        QVERIFY2(message.contains("libmp3lame, libvorbis"), qPrintable(message));
        QVERIFY(!message.contains("flac"));
    }
};

// Starts the tests without a graphical application, so no display is needed. The moc file has to
// be included below it because a class with Q_OBJECT is defined in a source file here and not in a
// header.
QTEST_GUILESS_MAIN(TestConverter)
#include "test_converter.moc"
