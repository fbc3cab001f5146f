#include "test_support.h"
#include "wavrel_converter/common/error.h"
#include "wavrel_converter/conversion/converter.h"
#include "wavrel_converter/conversion/float_wav_stream.h"
#include "wavrel_converter/conversion/loudness.h"
#include "wavrel_converter/conversion/loudness_measurement.h"
#include "wavrel_converter/conversion/true_peak_meter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <random>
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

// One channel's samples at 44.1 kHz, full scale at 1.
using Channel = std::vector<float>;
constexpr int recording_rate = 44100;

// Pink noise from FFmpeg's generator at a fixed seed, as samples.
Channel pink_noise(const QString& folder, double amplitude, double seconds) {
    const QString raw = QDir(folder).filePath("rosa.s16");
    test::run_tool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                              QString("anoisesrc=color=pink:seed=7:amplitude=%1:r=%2:d=%3")
                                  .arg(amplitude)
                                  .arg(recording_rate)
                                  .arg(seconds),
                              "-f", "s16le", raw});
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("could not read " + raw.toStdString());
    }
    const QByteArray bytes = file.readAll();
    file.remove();
    Channel samples(size_t(bytes.size() / 2));
    for (size_t n = 0; n < samples.size(); ++n) {
        samples[n] = float(qFromLittleEndian<qint16>(bytes.constData() + 2 * n)) / 32768.0F;
    }
    return samples;
}

// `seconds` of the samples that `at` answers for each moment in seconds.
Channel generated(double seconds, const std::function<double(double)>& at) {
    Channel samples(size_t(seconds * recording_rate));
    for (size_t n = 0; n < samples.size(); ++n) {
        samples[n] = float(at(double(n) / recording_rate));
    }
    return samples;
}

// Writes the channels as a 16-bit WAV in FFmpeg's channel layout `layout`, clipped to full
// scale as a recorder would clip them. FFmpeg takes the samples as raw floats, which keeps the
// fixtures to the filters that every build of it has.
void write_recording(const QString& path, const std::vector<Channel>& channels,
                     const QString& layout) {
    const QString raw = path + ".f32";
    QByteArray bytes(qsizetype(channels.size() * channels.front().size() * 4), Qt::Uninitialized);
    char* out = bytes.data();
    for (size_t n = 0; n < channels.front().size(); ++n) {
        for (const Channel& channel : channels) {
            qToLittleEndian(channel[n], out);
            out += 4;
        }
    }
    QFile file(raw);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        throw std::runtime_error("could not write " + raw.toStdString());
    }
    file.close();
    test::run_tool("ffmpeg",
                   {"-v", "error", "-y", "-f", "f32le", "-ar", QString::number(recording_rate),
                    "-ch_layout", layout, "-i", raw, "-c:a", "pcm_s16le", path});
    file.remove();
}

// Recordings that one gain cannot bring to the target, or that need the output's rate or
// layout to be measured right (4 s, 16 bit unless told):
//   hires   pink noise at 96 kHz, 24 bit; encoders that cannot take the rate convert it
//   surround pink noise in all channels of 5.1; MP3 takes two channels
//   square  a full-scale square wave at 2205 Hz: +2.7 LUFS, above 0
//   claps   quiet speech-like noise with a 3 ms full-scale pulse every 4 s: its gain to
//           -16 LUFS would lift the pulses far above the ceiling
//   claps88200, claps96000
//           the same recorded at 88.2 or 96 kHz, 24 bit
//   bursts  quiet pink noise with 5 ms of loud white noise every 2 s: MP3 lifts the limited
//           bursts further above the limit than it lifts the claps' pulses
//   click   10 ms of a loud tone in silence
//   dc      quiet noise on a DC offset of 0.6: the offset is no loudness but takes the room
void make_recording(const QString& path, const QString& kind) {
    const QString folder = QFileInfo(path).path();
    if (kind == "hires") {
        test::run_tool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                  "anoisesrc=color=pink:seed=7:amplitude=0.1:r=96000:d=4", "-ac",
                                  "2", "-c:a", "pcm_s24le", path});
    } else if (kind == "surround") {
        write_recording(path, std::vector<Channel>(6, pink_noise(folder, 0.1, 4)), "5.1");
    } else if (kind == "square") {
        const Channel square =
            generated(4, [](double t) { return std::fmod(t * 2205, 1.0) < 0.5 ? 0.99 : -0.99; });
        write_recording(path, {square, square}, "stereo");
    } else if (kind == "claps") {
        const Channel speech = pink_noise(folder, 0.25, 8);
        const Channel claps = generated(8, [&](double t) {
            const double swell = 0.6 + 0.4 * std::sin(2 * std::numbers::pi * t / 3);
            return std::fmod(t, 4.0) < 0.003 ? 1.0 : swell * speech[size_t(t * recording_rate)];
        });
        write_recording(path, {claps, claps}, "stereo");
    } else if (kind.startsWith("claps")) {
        const QString claps = QDir(folder).filePath("claps-44100.wav");
        make_recording(claps, "claps");
        test::run_tool("ffmpeg", {"-v", "error", "-y", "-i", claps, "-ar", kind.mid(5), "-c:a",
                                  "pcm_s24le", path});
    } else if (kind == "bursts") {
        test::run_tool(
            "ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                       "anoisesrc=color=pink:seed=1:amplitude=0.1:r=44100:d=8", "-f", "lavfi", "-i",
                       "anoisesrc=color=white:seed=1:amplitude=0.9:r=44100:d=8,asetnsamples=44",
                       "-filter_complex",
                       "[1]volume='if(lt(mod(t,2),0.005),1,0)':eval=frame[bursts];"
                       "[0][bursts]amix=inputs=2:normalize=0",
                       "-ac", "2", "-c:a", "pcm_s16le", path});
    } else if (kind == "click") {
        const Channel click = generated(4, [](double t) {
            return t >= 1 && t <= 1.01 ? 0.9 * std::sin(2 * std::numbers::pi * 1000 * t) : 0.0;
        });
        write_recording(path, {click, click}, "stereo");
    } else if (kind == "dc") {
        const Channel noise = pink_noise(folder, 0.05, 4);
        const Channel offset =
            generated(4, [&](double t) { return 0.6 + noise[size_t(t * recording_rate)]; });
        write_recording(path, {offset, offset}, "stereo");
    }
}

struct Reading {
    double integrated = 0.0;
    double true_peak = 0.0;
};

// Integrated loudness and true peak as FFmpeg's ebur128 filter measures them, after `shape`
// where one is given: a reader independent of the program's own meter. Its summary comes last;
// it reads -70 LUFS where no block passed the gate.
Reading ebur128_reading(const QString& path, const QString& shape = {}) {
    const QString reader = "ebur128=peak=true";
    QProcess process;
    process.start("ffmpeg", {"-nostats", "-i", path, "-af",
                             shape.isEmpty() ? reader : shape + ',' + reader, "-f", "null", "-"});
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
    return {value(R"(I:\s+(-?[0-9.]+) LUFS)"), value(R"(Peak:\s+(-?[0-9.]+|-inf) dBFS)")};
}

// A sine of `period` frames in every channel, faded in and out over 480 frames so that its
// start and end add no peaks of their own. At a period of 4 frames, 45 degrees off its crests,
// its samples read 3 dB under the peaks between them.
void add_sine(std::vector<float>& samples, double amplitude, double period, int frames,
              int channels) {
    constexpr int FADE = 480;
    for (int frame = 0; frame < frames; ++frame) {
        const double fade = std::min({1.0, double(frame) / FADE, double(frames - frame) / FADE});
        const double phase = 2.0 * std::numbers::pi * frame / period + std::numbers::pi / 4.0;
        samples.insert(samples.end(), size_t(channels), float(amplitude * fade * std::sin(phase)));
    }
}

} // namespace

class TestLoudness : public QObject {
    Q_OBJECT

private:
    // The encoder check keeps its answer in the configuration folder of this home.
    test::TemporaryHome home_;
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

    // The measuring pass reads what FFmpeg's own meter reads (within 0.1 LU and 0.1 dB) on the
    // audio as the output carries it, the surround channels weighed and the peaks between the
    // samples found; where that meter finds no block above the gate, it finds nothing. WAV
    // files that reach the encoder unchanged are read by the program itself, in each coding
    // and only as far as the file holds samples; everything else is decoded by FFmpeg.
    void measurement_agrees_with_ffmpeg_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("stored"); // how the recording is stored, if not 16-bit WAV
        QTest::addColumn<QString>("shape");
        const QString to_48k = "aformat=sample_rates=48000";
        QTest::newRow("pink noise") << "noise"
                                    << ""
                                    << "";
        QTest::newRow("96 kHz, 24 bit") << "hires"
                                        << ""
                                        << "";
        QTest::newRow("96 kHz at 48 kHz") << "hires"
                                          << "" << to_48k;
        QTest::newRow("5.1") << "surround"
                             << ""
                             << "";
        QTest::newRow("5.1 as stereo") << "surround"
                                       << ""
                                       << "aformat=channel_layouts=stereo";
        QTest::newRow("above 0 LUFS") << "square"
                                      << ""
                                      << "";
        QTest::newRow("claps") << "claps"
                               << ""
                               << "";
        QTest::newRow("click in silence") << "click"
                                          << ""
                                          << "";
        QTest::newRow("DC offset") << "dc"
                                   << ""
                                   << "";
        QTest::newRow("digital silence") << "silence"
                                         << ""
                                         << "";
        QTest::newRow("too short") << "short"
                                   << ""
                                   << "";
        QTest::newRow("float samples") << "claps"
                                       << "pcm_f32le"
                                       << "";
        QTest::newRow("32-bit integers") << "claps"
                                         << "pcm_s32le"
                                         << "";
        QTest::newRow("8 bit") << "noise"
                               << "pcm_u8"
                               << "";
        QTest::newRow("cut off") << "noise"
                                 << "cut"
                                 << "";
        QTest::newRow("FLAC, decoded by FFmpeg") << "claps"
                                                 << "flac"
                                                 << "";
    }

    void measurement_agrees_with_ffmpeg() {
        QFETCH(QString, kind);
        QFETCH(QString, stored);
        QFETCH(QString, shape);
        QString input = dir_.filePath(kind + ".wav");
        if (!QFileInfo::exists(input)) {
            if (kind == "noise" || kind == "short") {
                make_noise(input, 0.3, kind == "short" ? 0.2 : 10.0);
            } else if (kind == "silence") {
                make_silence(input, 3.0);
            } else {
                make_recording(input, kind);
            }
        }
        if (stored == "cut") {
            // A recorder that stopped: the header counts 10 s, the file holds 6.
            const QString cut = dir_.filePath(kind + "-cut.wav");
            QFile::remove(cut);
            QVERIFY(QFile::copy(input, cut));
            QFile file(cut);
            QVERIFY(file.resize(file.size() * 6 / 10));
            input = cut;
        } else if (!stored.isEmpty()) {
            const QString converted =
                dir_.filePath(kind + '-' + stored + (stored == "flac" ? ".flac" : ".wav"));
            test::run_tool("ffmpeg", {"-v", "error", "-y", "-i", input, "-c:a", stored, converted});
            input = converted;
        }

        const std::optional<loudness::Measurement> measured =
            measure_levels({InputFile{input}}, wav_header_length(input), 4.0, tools_.ffmpeg, shape,
                           0, {}, {})
                .loudness();

        const Reading reading = ebur128_reading(input, shape);
        QCOMPARE(measured.has_value(), reading.integrated > -70.0);
        if (measured) {
            const QString both = QString("measured %1 LUFS, %2 dBTP; ebur128 %3 LUFS, %4 dBTP")
                                     .arg(measured->integrated)
                                     .arg(measured->true_peak)
                                     .arg(reading.integrated)
                                     .arg(reading.true_peak);
            QVERIFY2(qAbs(measured->integrated - reading.integrated) <= 0.1, qPrintable(both));
            QVERIFY2(qAbs(measured->true_peak - reading.true_peak) <= 0.1, qPrintable(both));
        }
    }

    // The peak between the samples is found wherever it lies: after a louder stretch of
    // samples whose own peak is higher than the samples of the later, truly louder one, and
    // whatever pieces the samples come in.
    void true_peak_between_samples_data() {
        QTest::addColumn<int>("piece_frames");
        QTest::newRow("whole") << 0;
        QTest::newRow("single frames") << 1;
        QTest::newRow("odd pieces") << 333;
    }

    void true_peak_between_samples() {
        QFETCH(int, piece_frames);
        const int channels = 2;
        // Samples up to 0.7 with peaks of 0.7; then samples of 0.64 around peaks of 0.9.
        std::vector<float> samples;
        add_sine(samples, 0.7, 48.0, 4800, channels);
        add_sine(samples, 0.9, 4.0, 4800, channels);

        TruePeakMeter meter(48000, channels);
        const std::span<const float> all(samples);
        const size_t piece = piece_frames > 0 ? size_t(piece_frames * channels) : all.size();
        for (size_t start = 0; start < all.size(); start += piece) {
            meter.add(all.subspan(start, std::min(piece, all.size() - start)));
        }

        const double expected = 20.0 * std::log10(0.9);
        QVERIFY2(qAbs(meter.true_peak_db() - expected) <= 0.05,
                 qPrintable(QString::number(meter.true_peak_db())));
    }

    // FFmpeg's float stream comes through a pipe in pieces that split its header and its
    // frames anywhere; every way of cutting it gives the same format and the same samples.
    void float_stream_in_pieces_data() {
        QTest::addColumn<int>("piece_bytes");
        QTest::newRow("whole") << 0;
        QTest::newRow("single bytes") << 1;
        QTest::newRow("odd pieces") << 4097;
    }

    void float_stream_in_pieces() {
        QFETCH(int, piece_bytes);
        const QString input = dir_.filePath("surround.wav");
        if (!QFileInfo::exists(input)) {
            make_recording(input, "surround");
        }
        const QString stream_path = dir_.filePath("surround-float.wav");
        test::run_tool("ffmpeg", {"-v", "error", "-y", "-i", input, "-c:a", "pcm_f32le", "-f",
                                  "wav", stream_path});
        QFile file(stream_path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();

        std::optional<SampleFormat> format;
        qint64 values = 0;
        double sum = 0.0;
        FloatWavStream stream([&](const SampleFormat& told) { format = told; },
                              [&](std::span<const float> frames) {
                                  QVERIFY(format.has_value());
                                  QCOMPARE(qsizetype(frames.size()) % format->channels, 0);
                                  values += qint64(frames.size());
                                  for (const float value : frames) {
                                      sum += value;
                                  }
                              });
        const qsizetype piece = piece_bytes > 0 ? piece_bytes : bytes.size();
        for (qsizetype start = 0; start < bytes.size(); start += piece) {
            stream.feed(bytes.mid(start, piece));
        }
        stream.finish();

        QVERIFY(format.has_value());
        QCOMPARE(format->sample_rate, 44100);
        QCOMPARE(format->channels, 6);
        QCOMPARE(format->channel_mask, 0x3Fu); // 5.1: FL FR FC LFE BL BR
        QCOMPARE(values, qint64(4 * 44100 * 6));
        QVERIFY(std::isfinite(sum) && sum != 0.0);
    }

    // A measuring pass that cannot read the input fails with FFmpeg's reason in German words,
    // and one whose stream is no float WAV says so; neither leaves an ffmpeg behind.
    void unreadable_measuring_pass_fails_with_its_reason() {
        const QString input = dir_.filePath("kein-audio.wav");
        QFile file(input);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("RIFF und dann nichts, was ein Ton wäre");
        file.close();
        const QString message = error_text([&] {
            measure_levels({InputFile{input}}, std::nullopt, 4.0, tools_.ffmpeg, {}, 0, {}, {});
        });
        QVERIFY2(message.startsWith("FFmpeg-Fehler (Code 1) bei: kein-audio.wav"),
                 qPrintable(message));
        QCOMPARE(test::ffmpeg_children(), 0);

        FloatWavStream stream([](const SampleFormat&) {}, [](std::span<const float>) {});
        const QString not_float = error_text([&] {
            QFile pcm(dir_.filePath("click.wav"));
            if (!pcm.exists()) {
                make_recording(pcm.fileName(), "click");
            }
            QVERIFY(pcm.open(QIODevice::ReadOnly));
            stream.feed(pcm.read(4096));
        });
        QVERIFY2(not_float.contains("keine 32-Bit-Gleitkomma-Samples"), qPrintable(not_float));
    }

    // One gain while the true peak stays the headroom under the ceiling; past that the gain
    // and a limiter, oversampled to find the true peaks, back at the output's rate.
    void leveling_data() {
        QTest::addColumn<double>("integrated");
        QTest::addColumn<double>("true_peak");
        QTest::addColumn<double>("headroom");
        QTest::addColumn<QString>("filter");
        QTest::newRow("gain fits") << -30.0 << -17.0 << 1.0 << "aformat=x,volume=14.00dB";
        QTest::newRow("gain fits exactly") << -30.0 << -16.5 << 1.0 << "aformat=x,volume=14.00dB";
        QTest::newRow("above 0 LUFS, lowered") << 2.7 << 0.4 << 1.0 << "aformat=x,volume=-18.70dB";
        QTest::newRow("half a LU over: gain lowered")
            << -30.0 << -16.0 << 1.0 << "aformat=x,volume=13.50dB";
        QTest::newRow("more over: limiter")
            << -30.0 << -15.9 << 1.0
            << "aformat=x,volume=14.00dB,aresample=176400,alimiter=limit=0.7499:attack=1:"
               "release=50:level=false:latency=true,aresample=44100,ebur128=framelog=verbose";
        QTest::newRow("lossless headroom") << -30.0 << -15.7 << 0.1 << "aformat=x,volume=14.00dB";
    }

    void leveling() {
        QFETCH(double, integrated);
        QFETCH(double, true_peak);
        QFETCH(double, headroom);
        QFETCH(QString, filter);
        const loudness::Leveling leveling = loudness::leveling(
            {-16.0, -1.5}, {integrated, true_peak}, "aformat=x", 44100, headroom);
        QCOMPARE(leveling.filter, filter);
        QCOMPARE(leveling.limited, filter.contains("alimiter"));
    }

    // The note names the limiter; a miss by more than 1 LU is told with what was reached.
    void limited_note_data() {
        QTest::addColumn<double>("reached"); // 0: not known
        QTest::addColumn<bool>("missed");
        QTest::newRow("reached") << -16.4 << false;
        QTest::newRow("1 LU off") << -17.0 << false;
        QTest::newRow("held back") << -18.04 << true;
        QTest::newRow("not known") << 0.0 << false;
    }

    void limited_note() {
        QFETCH(double, reached);
        QFETCH(bool, missed);
        const QString note = loudness::limited_note(
            {-16.0, -1.5}, reached == 0.0 ? std::nullopt : std::optional(reached));
        QVERIFY2(note.startsWith("Lautheit mit Spitzenbegrenzer angeglichen"), qPrintable(note));
        QCOMPARE(note.contains("durch die Spitzenbegrenzung auf -1,5 dBTP nur -18,0 LUFS erreicht"),
                 missed);
        QCOMPARE(note.contains("verfehlt"), missed);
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

    // Every recording ends at -16 LUFS within 1 LU and under the ceiling as written, lossy
    // encoders' own peaks included, at a rate and layout its format takes; where the limiter
    // was needed the note says so, and where the ceiling held the loudness back it says what
    // was reached, as an independent reader finds it.
    void every_recording_is_levelled_or_says_why_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("sample_rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<bool>("limited");
        QTest::addColumn<bool>("held_back");
        QTest::addColumn<QString>("rate_setting");
        QTest::newRow("96 kHz to mp3") << "hires"
                                       << "mp3" << 48000 << 2 << false << false << "Original";
        QTest::newRow("96 kHz to ogg") << "hires"
                                       << "ogg" << 48000 << 2 << false << false << "Original";
        QTest::newRow("96 kHz to flac") << "hires"
                                        << "flac" << 96000 << 2 << false << false << "Original";
        QTest::newRow("above 0 LUFS to mp3") << "square"
                                             << "mp3" << 44100 << 2 << false << false << "Original";
        QTest::newRow("5.1 to mp3") << "surround"
                                    << "mp3" << 44100 << 2 << false << false << "Original";
        QTest::newRow("claps to mp3") << "claps"
                                      << "mp3" << 44100 << 2 << true << false << "Original";
        QTest::newRow("claps to ogg") << "claps"
                                      << "ogg" << 44100 << 2 << true << false << "Original";
        QTest::newRow("claps to flac") << "claps"
                                       << "flac" << 44100 << 2 << true << false << "Original";
        // The limiter between resamplers, at every rate: the layout must stay settled.
        QTest::newRow("claps at 96 kHz to mp3")
            << "claps96000"
            << "mp3" << 48000 << 2 << true << false << "Original";
        QTest::newRow("claps at 96 kHz to ogg")
            << "claps96000"
            << "ogg" << 48000 << 2 << true << false << "Original";
        QTest::newRow("claps at 88.2 kHz to mp3")
            << "claps88200"
            << "mp3" << 48000 << 2 << true << false << "Original";
        QTest::newRow("claps at 44.1 kHz to 48 kHz")
            << "claps"
            << "mp3" << 48000 << 2 << true << false << "48000";
        QTest::newRow("bursts to mp3") << "bursts"
                                       << "mp3" << 44100 << 2 << true << false << "Original";
        QTest::newRow("bursts to ogg") << "bursts"
                                       << "ogg" << 44100 << 2 << true << false << "Original";
        QTest::newRow("click in silence") << "click"
                                          << "mp3" << 44100 << 2 << true << true << "Original";
        QTest::newRow("DC offset") << "dc"
                                   << "mp3" << 44100 << 2 << true << true << "Original";
    }

    void every_recording_is_levelled_or_says_why() {
        QFETCH(QString, kind);
        QFETCH(QString, format);
        QFETCH(int, sample_rate);
        QFETCH(int, channels);
        QFETCH(bool, limited);
        QFETCH(bool, held_back);
        QFETCH(QString, rate_setting);
        const QString input = dir_.filePath(kind + ".wav");
        if (!QFileInfo::exists(input)) {
            make_recording(input, kind);
        }
        const QString output = dir_.filePath(kind + "-16-" + rate_setting + "." + format);

        const QString note = convert_single_file(
            input, output, tools_.ffmpeg, tools_.ffprobe,
            {.output_format = format, .sample_rate = rate_setting, .loudness_target = "-16"});

        const Reading reading = ebur128_reading(output);
        const QString read = QString("%1 LUFS, %2 dBTP; note: %3")
                                 .arg(reading.integrated)
                                 .arg(reading.true_peak)
                                 .arg(note);
        QVERIFY2(reading.true_peak <= -1.5, qPrintable(read));
        QCOMPARE(test::probe_stream(output, "sample_rate"), QString::number(sample_rate));
        QCOMPARE(test::probe_stream(output, "channels"), QString::number(channels));
        QCOMPARE(note.contains("Spitzenbegrenzer"), limited);
        if (!held_back) {
            QVERIFY2(qAbs(reading.integrated + 16.0) <= 1.0, qPrintable(read));
            QVERIFY2(!note.contains("verfehlt"), qPrintable(read));
            return;
        }
        const QRegularExpressionMatch told =
            QRegularExpression(R"(durch die Spitzenbegrenzung auf -1,5 dBTP nur (-?\d+,\d) LUFS)")
                .match(note);
        QVERIFY2(told.hasMatch(), qPrintable(read));
        const double reached = told.captured(1).replace(',', '.').toDouble();
        QVERIFY2(reached < -17.0 && qAbs(reached - reading.integrated) <= 0.5, qPrintable(read));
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
