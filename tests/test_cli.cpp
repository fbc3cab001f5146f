// wavrel-cli end to end: the built program on generated recordings, each run with a home
// folder and a working folder of its own. The progress display is tested on its own too.

#include "cli/results_json.h"
#include "cli/terminal_progress.h"
#include "id3_snapshot.h"
#include "system/test_system.h"
#include "test_support.h"
#include "wavrel_converter/common/error.h"
#include "wavrel_converter/common/json.h"
#include "wavrel_converter/conversion/pending_output.h"
#include "wavrel_converter/platform/program_paths.h"
#include "wavrel_converter/storage/config.h"
#include "wavrel_converter/tags/metadata.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>

using namespace wavrel;
using test::files_below;
using test::system::StopRequest;

namespace {

const QString CLI = WAVREL_CLI_PATH;

struct CliResult {
    int exit_code = -1;
    QString out;
    QString err;
};

// Files and folders below `root`, relative to it, sorted.
QStringList everything_below(const QString& root) {
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        found << QDir(root).relativeFilePath(it.next());
    }
    found.sort();
    return found;
}

QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write_file(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        throw std::runtime_error("could not write " + path.toStdString());
    }
}

Json read_json(const QString& path) {
    return parse_json(read_file(path)).value_or(Json());
}

QStringList texts(const Json& array) {
    QStringList list;
    for (const Json& item : array) {
        list << to_qstring(item.get<std::string>());
    }
    return list;
}

// Reads the process's standard error until `text` has come or the process has ended; all
// that came so far.
QString read_stderr_until(QProcess& process, const QString& text) {
    process.setReadChannel(QProcess::StandardError);
    QString err;
    while (!err.contains(text) && process.state() == QProcess::Running) {
        process.waitForReadyRead(-1);
        err += QString::fromUtf8(process.readAll());
    }
    return err;
}

// One run's own world: a home folder (settings, history), a working folder (where --ziel
// and the export base folders land) and a folder for its inputs.
class Sandbox {
public:
    Sandbox() {
        QDir().mkpath(home());
        QDir().mkpath(work());
        QDir().mkpath(inputs());
        write_settings(Json::object());
    }
    QString home() const { return dir_.filePath("home"); }
    QString work() const { return dir_.filePath("work"); }
    QString inputs() const { return dir_.filePath("in"); }
    QString path() const { return dir_.path(); }
    QString config_file(const QString& name) const {
        return QDir(home()).filePath(test::system::config_folder_in_home() + '/' + name);
    }
    // The settings over export bases below the working folder: relative bases would land in
    // the home folder, beside the settings, where a test could not tell them apart.
    void write_settings(const Json& settings) const {
        Json paths = Json::object();
        for (const auto& [type, base] : config::DEFAULT_EXPORT_PATHS().items()) {
            paths[type] = to_utf8(QDir(work()).filePath(to_qstring(base.get<std::string>())));
        }
        Json written{{"export_paths", paths}};
        written.merge_patch(settings);
        write_file(config_file("settings.json"), written_json(written));
    }
    Json settings() const { return read_json(config_file("settings.json")); }
    // What the sandbox itself wrote below its home folder: its settings.
    static QStringList own_files(const QString& prefix = QString()) {
        QStringList files;
        QString path;
        for (const QString& folder : test::system::config_folder_in_home().split('/')) {
            path += path.isEmpty() ? folder : '/' + folder;
            files << prefix + path;
        }
        return files << prefix + path + "/settings.json";
    }
    Json history() const { return read_json(config_file("history.json")); }

    // The HOME the program sees instead of this sandbox's home; a null text unsets it.
    void set_home_variable(const QString& value) { home_variable_ = value; }

    // Starts the program in the working folder with this home folder.
    void start(QProcess& process, const QStringList& arguments) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const auto [config_variable, config_value] = test::system::config_variable_for(home());
        environment.insert(QString::fromLatin1(config_variable), config_value);
        const QString home_variable = home_variable_.value_or(home());
        if (home_variable.isNull()) {
            environment.remove(platform::home_variable());
        } else {
            environment.insert(platform::home_variable(), QDir::toNativeSeparators(home_variable));
        }
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(work());
        process.start(CLI, arguments);
        if (!process.waitForStarted(-1)) {
            throw std::runtime_error("wavrel-cli did not start");
        }
    }

    CliResult run(const QStringList& arguments) const {
        QProcess process;
        start(process, arguments);
        process.waitForFinished(-1);
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

private:
    QTemporaryDir dir_;
    std::optional<QString> home_variable_;
};

} // namespace

class TestCli : public QObject {
    Q_OBJECT

private:
    QTemporaryDir masters_;
    QString tone_;  // one second of sine
    QString cover_; // a small PNG
    QString long_;  // a quarter of an hour, made by the first test that needs it

    // A copy of the one-second tone at `path`.
    QString tone_at(const QString& path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!QFile::copy(tone_, path)) {
            throw std::runtime_error("could not copy to " + path.toStdString());
        }
        return path;
    }

    // A recording folder as the recording PC leaves it, below `root`:
    //   260406Mo Ostermontag/{a_Eingang.wav, Predigt.WAV, notiz.txt,
    //                         Teil2/Lied.wav, Teil2/Tief/Schluss.wav}
    QString recording_tree(const QString& root) {
        const QDir event(QDir(root).filePath("260406Mo Ostermontag"));
        tone_at(event.filePath("a_Eingang.wav"));
        tone_at(event.filePath("Predigt.WAV"));
        tone_at(event.filePath("Teil2/Lied.wav"));
        tone_at(event.filePath("Teil2/Tief/Schluss.wav"));
        write_file(event.filePath("notiz.txt"), "keine Aufnahme");
        return event.path();
    }

    // A folder with one good recording and a "recording" that holds text.
    QString folder_with_bad_file(const QString& root) {
        const QDir folder(QDir(root).filePath("Aufnahmen"));
        tone_at(folder.filePath("gut.wav"));
        write_file(folder.filePath("kaputt.wav"), "kein Audio");
        return folder.path();
    }

    // Three recordings for a run that is stopped half-way: with two at a time, a_kurz and
    // b_lang start, c_lang follows a_kurz; a stop once c_lang has started finds b_lang and
    // c_lang running.
    // The long recordings start first; with a worker for each file, a_kurz runs beside them
    // and finishes while both are still converting. Its line "1 / 3  a_kurz" comes with its
    // last progress report, a moment before its output takes its name.
    static constexpr const char* A_KURZ_FINISHED = "  a_kurz";

    void wait_until_a_kurz_is_written(const Sandbox& sandbox) {
        const QDir export_folder(
            QDir(sandbox.work()).filePath(json_text(sandbox.settings(), "last_export_dir", {})));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(export_folder.filePath("a_kurz.mp3")), 60000);
    }

    QString recordings_to_stop(const Sandbox& sandbox) {
        const QDir folder(QDir(sandbox.inputs()).filePath("Aufnahmen"));
        tone_at(folder.filePath("a_kurz.wav"));
        if (!test::system::make_hard_link(long_recording(), folder.filePath("b_lang.wav")) ||
            !test::system::make_hard_link(long_recording(), folder.filePath("c_lang.wav"))) {
            throw std::runtime_error("could not link the long recording");
        }
        return folder.path();
    }

    // The ffmpeg children of `program` still running, named for the failure message.
    static QString left_running(qint64 program, const Sandbox& sandbox) {
        return test::system::processes_started_by(program, sandbox.path()).join(", ");
    }

    // What a stopped run leaves: a_kurz converted and recorded, nothing of the files cut
    // off, no ffmpeg running, exit status 130.
    void verify_stopped_run(const Sandbox& sandbox, const QProcess& process, qint64 program) {
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 130);
        QCOMPARE(left_running(program, sandbox), QString());
        const QString export_folder =
            QDir(sandbox.work()).filePath(json_text(sandbox.settings(), "last_export_dir", {}));
        QCOMPARE(files_below(export_folder), QStringList{"a_kurz.mp3"});
        QCOMPARE(files_below(sandbox.work()).size(), 1);
        QCOMPARE(texts(sandbox.history()[0].at("dateien")), QStringList{"a_kurz.mp3"});
    }

    QString long_recording() {
        if (long_.isEmpty()) {
            long_ = masters_.filePath("lang.wav");
            test::make_wav(long_, 900, 44100, 1);
        }
        return long_;
    }

    // A PNG of about 48 KB: noise, which does not compress.
    QString noisy_cover() {
        const QString path = masters_.filePath("rauschen.png");
        if (!QFileInfo::exists(path)) {
            QImage image(128, 128, QImage::Format_RGB888);
            QRandomGenerator noise(43);
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    image.setPixel(x, y, noise.generate() & 0xffffff);
                }
            }
            if (!image.save(path)) {
                throw std::runtime_error("could not write the noisy cover");
            }
        }
        return path;
    }

private slots:
    void initTestCase() {
        QVERIFY(masters_.isValid());
        tone_ = masters_.filePath("ton.wav");
        test::make_wav(tone_);
        cover_ = masters_.filePath("cover.png");
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::darkRed);
        QVERIFY(image.save(cover_));
    }

    // A folder runs like a folder pick in the window: export folder from the folder's date
    // part and event, sub-folders mirrored, tags and track numbers in list order, the
    // export folder recorded, the history appended.
    void folder_run_like_the_window() {
        Sandbox sandbox;
        Json settings = Json::object();
        settings["metadata"] = {{"artist", "Posaunenchor Süd"}, {"cover", to_utf8(cover_)}};
        sandbox.write_settings(settings);
        const QString event = recording_tree(sandbox.inputs());

        const CliResult result = sandbox.run({event});
        QCOMPARE(result.exit_code, 0);
        QVERIFY2(result.out.contains("4 Dateien konvertiert."), qPrintable(result.out));

        const QString relative_folder = "gottesdienste/260406Mo Ostermontag";
        const QString export_folder = QDir(sandbox.work()).filePath(relative_folder);
        QCOMPARE(files_below(sandbox.work()),
                 QStringList({relative_folder + "/Predigt.mp3", relative_folder + "/Teil2/Lied.mp3",
                              relative_folder + "/Teil2/Tief/Schluss.mp3",
                              relative_folder + "/a_Eingang.mp3"}));
        // The track number is the place in the list sorted by lower-cased file name.
        const QList<std::pair<QString, QString>> tracks{{"a_Eingang.mp3", "1"},
                                                        {"Teil2/Lied.mp3", "2"},
                                                        {"Predigt.mp3", "3"},
                                                        {"Teil2/Tief/Schluss.mp3", "4"}};
        for (const auto& [file, track] : tracks) {
            const test::Id3Snapshot tag = test::read_id3(QDir(export_folder).filePath(file));
            QCOMPARE(tag.text("TIT2"), QFileInfo(file).completeBaseName());
            QCOMPARE(tag.text("TPE1"), QString("Posaunenchor Süd"));
            // The day of the date part, not the day of the conversion.
            QCOMPARE(tag.text("TALB"), QString("06.04.2026 Ostermontag"));
            QCOMPARE(tag.text("TDRC"), QString("2026"));
            QCOMPARE(tag.text("TRCK"), track);
            QCOMPARE(tag.pictures.size(), 1);
        }

        // Below a relative export base, but recorded absolute: the history view finds the
        // folder from any working folder.
        const Json stored = sandbox.settings();
        QCOMPARE(json_text(stored, "last_export_dir", {}), QDir::toNativeSeparators(export_folder));
        QCOMPARE(json_text(stored.at("metadata"), "artist", {}), QString("Posaunenchor Süd"));
        const Json history = sandbox.history();
        QCOMPARE(int(history.size()), 1);
        QCOMPARE(json_text(history[0], "ordner", {}), QDir::toNativeSeparators(export_folder));
        QVERIFY(QRegularExpression(R"(^\d\d\.\d\d\.\d{4} \d\d:\d\d$)")
                    .match(json_text(history[0], "datum", {}))
                    .hasMatch());
        QStringList written = texts(history[0].at("dateien"));
        written.sort();
        QCOMPARE(written, QStringList({"Lied.mp3", "Predigt.mp3", "Schluss.mp3", "a_Eingang.mp3"}));
    }

    // A memory card as a Mac and a Linux desktop leave it: the companions ("._", sorted
    // first) and the trash are left out and counted, so the recordings keep the track numbers
    // 1, 2, 3 of their places in the list, and the run succeeds.
    void card_leftovers_take_no_track_number() {
        Sandbox sandbox;
        const QDir card(QDir(sandbox.inputs()).filePath("260406Mo Karte"));
        tone_at(card.filePath("ZOOM0001.WAV"));
        tone_at(card.filePath("Tag2/ZOOM0002.WAV"));
        tone_at(card.filePath("ZOOM0003.WAV"));
        QByteArray apple_double("\x00\x05\x16\x07\x00\x02\x00\x00", 8);
        apple_double.resize(4096, '\0');
        write_file(card.filePath("._ZOOM0001.WAV"), apple_double);
        write_file(card.filePath("Tag2/._ZOOM0002.WAV"), apple_double);
        tone_at(card.filePath(".Trashes/501/old.wav"));
        tone_at(card.filePath(".Trash-1000/files/old.wav"));

        const CliResult result = sandbox.run({"--ziel", "aus", card.path()});
        QVERIFY2(result.exit_code == 0, qPrintable(result.err));
        QVERIFY2(result.err.contains("4 Systemdateien übersprungen\n"), qPrintable(result.err));
        QVERIFY2(result.out.contains("3 Dateien konvertiert."), qPrintable(result.out));
        const QDir export_folder(QDir(sandbox.work()).filePath("aus"));
        QCOMPARE(files_below(export_folder.path()),
                 QStringList({"Tag2/ZOOM0002.mp3", "ZOOM0001.mp3", "ZOOM0003.mp3"}));
        const QList<std::pair<QString, QString>> tracks{
            {"ZOOM0001.mp3", "1"}, {"Tag2/ZOOM0002.mp3", "2"}, {"ZOOM0003.mp3", "3"}};
        for (const auto& [file, track] : tracks) {
            QCOMPARE(test::read_id3(export_folder.filePath(file)).text("TRCK"), track);
        }
    }

    // Two parts a recorder split one recording into become one output as long as both, named
    // after the first; with --teile-einzeln each part converts on its own, with its own track.
    void parts_of_a_recording_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("outputs");
        QTest::newRow("joined") << QStringList() << QStringList{"ZOOM0001.mp3"};
        QTest::newRow("kept apart")
            << QStringList{"--teile-einzeln"} << QStringList{"ZOOM0001.mp3", "ZOOM0002.mp3"};
    }

    void parts_of_a_recording() {
        QFETCH(QStringList, options);
        QFETCH(QStringList, outputs);
        Sandbox sandbox;
        const QDir card(QDir(sandbox.inputs()).filePath("Karte"));
        test::make_timed_part(card.filePath("ZOOM0001.WAV"), 1.0, 44100 * 3600);
        test::make_timed_part(card.filePath("ZOOM0002.WAV"), 1.0, 44100 * 3601);

        const CliResult result =
            sandbox.run(QStringList{"--ziel", "aus"} + options + QStringList{"--", card.path()});
        QVERIFY2(result.exit_code == 0, qPrintable(result.err));
        const QDir export_folder(QDir(sandbox.work()).filePath("aus"));
        QCOMPARE(files_below(export_folder.path()), outputs);
        const QString last = export_folder.filePath(outputs.last());
        QCOMPARE(test::read_id3(last).text("TRCK"), QString::number(outputs.size()));
        // MP3 adds its encoder's delay and padding, less than a tenth of a second.
        const double seconds = test::probe_stream(last, "duration").toDouble();
        const double expected = outputs.size() == 1 ? 2.0 : 1.0;
        QVERIFY2(qAbs(seconds - expected) < 0.1, qPrintable(QString::number(seconds)));
    }

    // Each option replaces one proposal of the metadata dialog; what is left out is
    // proposed as the dialog proposes it. Paths are given relative to the working folder.
    void options_and_proposals_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("input");         // below the working folder
        QTest::addColumn<QString>("export_folder"); // relative to the working folder
        QTest::addColumn<QString>("album");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("year");

        const QString dated = "260406Mo Ostermontag/Predigt.WAV";
        const QString year = QString::number(QDate::currentDate().year());
        const QString today = QDate::currentDate().toString("dd.MM.yyyy");
        // Album and year from the day of the date part, as the dialog proposes them.
        QTest::newRow("all proposed")
            << QStringList() << dated << "gottesdienste/260406Mo Ostermontag"
            << "06.04.2026 Ostermontag"
            << "Posaunenchor"
            << "2026";
        QTest::newRow("event given: the album follows it")
            << QStringList{"--veranstaltung", "Konzert"} << dated
            << "gottesdienste/260406Mo Konzert"
            << "06.04.2026 Konzert"
            << "Posaunenchor"
            << "2026";
        QTest::newRow("date part given, event from the folder")
            << QStringList{"--datum=250101Mi"} << dated << "gottesdienste/250101Mi Ostermontag"
            << "01.01.2025 Ostermontag"
            << "Posaunenchor"
            << "2025";
        QTest::newRow("everything given, blanks trimmed as in the dialog")
            << QStringList{"--typ",           "Hochzeit", "--datum",     " 250101Mi ",
                           "--veranstaltung", " Fest ",   "--kuenstler", "Chor",
                           "--album",         "Album X",  "--jahr",      "1999"}
            << dated << "hochzeiten/250101Mi Fest"
            << "Album X"
            << "Chor"
            << "1999";
        QTest::newRow("folder without date part: today")
            << QStringList() << "Aufnahmen/Predigt.wav"
            << "gottesdienste/" + metadata::generate_date_part() << today << "Posaunenchor" << year;
        QTest::newRow("Sonstiges into the folder given")
            << QStringList{"--typ", "Sonstiges", "--ziel", "Ausgabe/neu"} << dated << "Ausgabe/neu"
            << "06.04.2026 Ostermontag"
            << "Posaunenchor"
            << "2026";
        QTest::newRow("--ziel also for a type with an export path")
            << QStringList{"--ziel", "eigener Ordner"} << dated << "eigener Ordner"
            << "06.04.2026 Ostermontag"
            << "Posaunenchor"
            << "2026";
    }

    void options_and_proposals() {
        QFETCH(QStringList, options);
        QFETCH(QString, input);
        QFETCH(QString, export_folder);
        QFETCH(QString, album);
        QFETCH(QString, artist);
        QFETCH(QString, year);
        Sandbox sandbox;
        sandbox.write_settings({{"metadata", {{"artist", "Posaunenchor"}}}});
        tone_at(QDir(sandbox.work()).filePath(input));

        const CliResult result = sandbox.run(options << input);
        QVERIFY2(result.exit_code == 0, qPrintable(result.err));
        const QString output = QDir(sandbox.work()).filePath(export_folder + "/Predigt.mp3");
        QVERIFY2(QFileInfo::exists(output), qPrintable(files_below(sandbox.work()).join('\n')));
        const test::Id3Snapshot tag = test::read_id3(output);
        QCOMPARE(tag.text("TALB"), album);
        QCOMPARE(tag.text("TPE1"), artist);
        QCOMPARE(tag.text("TDRC"), year);
        const QString recorded =
            QDir::toNativeSeparators(QDir(sandbox.work()).filePath(export_folder));
        QCOMPARE(json_text(sandbox.settings(), "last_export_dir", {}), recorded);
        QCOMPARE(json_text(sandbox.history()[0], "ordner", {}), recorded);
    }

    // The folder given names the export folder, also when the first file of the list lies
    // in a sub-folder of it ("eingang" sorts before "predigt").
    void given_folder_proposes_date_part_and_event() {
        Sandbox sandbox;
        const QDir event(QDir(sandbox.inputs()).filePath("260406Mo Ostermontag"));
        tone_at(event.filePath("Teil1/Eingang.wav"));
        tone_at(event.filePath("Predigt.wav"));
        const CliResult result = sandbox.run({event.path()});
        QCOMPARE(result.exit_code, 0);
        QCOMPARE(files_below(sandbox.work()),
                 QStringList({"gottesdienste/260406Mo Ostermontag/Predigt.mp3",
                              "gottesdienste/260406Mo Ostermontag/Teil1/Eingang.mp3"}));
        const test::Id3Snapshot tag = test::read_id3(
            QDir(sandbox.work()).filePath("gottesdienste/260406Mo Ostermontag/Predigt.mp3"));
        QCOMPARE(tag.text("TALB"), QString("06.04.2026 Ostermontag"));
    }

    // A file reached twice is converted once, as it was first reached; "@event" is a folder
    // with Predigt.wav and Teil1/Eingang.wav, "@link" a link to it.
    void file_reached_twice_is_converted_once_data() {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QStringList>("written"); // below the export folder
        QTest::newRow("same file twice") << QStringList{"@event/Predigt.wav", "@event/Predigt.wav"}
                                         << QStringList{"Predigt.mp3"};
        QTest::newRow("through a link to its folder")
            << QStringList{"@event/Predigt.wav", "@link/Predigt.wav"} << QStringList{"Predigt.mp3"};
        QTest::newRow("relative and absolute")
            << QStringList{"../in/260406Mo Ostermontag/Predigt.wav", "@event/Predigt.wav"}
            << QStringList{"Predigt.mp3"};
        QTest::newRow("folder and a file inside it")
            << QStringList{"@event", "@event/Teil1/Eingang.wav"}
            << QStringList{"Predigt.mp3", "Teil1/Eingang.mp3"};
        QTest::newRow("file and then its folder by a link")
            << QStringList{"@event/Teil1/Eingang.wav", "@link"}
            << QStringList{"Eingang.mp3", "Predigt.mp3"};
    }

    void file_reached_twice_is_converted_once() {
        QFETCH(QStringList, paths);
        QFETCH(QStringList, written);
        if (const QString missing = test::system::symbolic_links_missing_reason();
            !paths.filter("@link").isEmpty() && !missing.isEmpty()) {
            QSKIP(qPrintable(missing));
        }
        Sandbox sandbox;
        const QDir event(QDir(sandbox.inputs()).filePath("260406Mo Ostermontag"));
        tone_at(event.filePath("Teil1/Eingang.wav"));
        tone_at(event.filePath("Predigt.wav"));
        const QString link = QDir(sandbox.inputs()).filePath("verknuepft");
        if (!paths.filter("@link").isEmpty()) {
            QVERIFY(test::system::make_symbolic_link(event.path(), link));
        }
        paths.replaceInStrings(QRegularExpression("^@event"), event.path());
        paths.replaceInStrings(QRegularExpression("^@link"), link);

        const CliResult result = sandbox.run(QStringList{"--ziel", "aus"} + paths);
        QCOMPARE(result.exit_code, 0);
        QCOMPARE(files_below(QDir(sandbox.work()).filePath("aus")), written);
        QCOMPARE(int(sandbox.history()[0].at("dateien").size()), int(written.size()));
    }

    // Files given one by one land side by side, whatever folders they come from.
    void files_one_by_one_are_not_mirrored() {
        Sandbox sandbox;
        const QString event = recording_tree(sandbox.inputs());
        const CliResult result = sandbox.run(
            {"--ziel", "aus", event + "/Teil2/Tief/Schluss.wav", event + "/Teil2/Lied.wav"});
        QCOMPARE(result.exit_code, 0);
        QCOMPARE(files_below(QDir(sandbox.work()).filePath("aus")),
                 QStringList({"Lied.mp3", "Schluss.mp3"}));
    }

    // --format and --threads hold for this run; settings.json keeps its own values.
    void format_and_threads_for_this_run_only() {
        Sandbox sandbox;
        sandbox.write_settings({{"threads", 3}, {"audio", {{"output_format", "ogg"}}}});
        const QString event = recording_tree(sandbox.inputs());
        const CliResult result =
            sandbox.run({"--format", "flac", "--threads", "1", "--ziel", "aus", event});
        QCOMPARE(result.exit_code, 0);
        const QString output = QDir(sandbox.work()).filePath("aus/Teil2/Lied.flac");
        QCOMPARE(test::probe_stream(output, "codec_name"), QString("flac"));
        const Json stored = sandbox.settings();
        QCOMPARE(json_text(stored.at("audio"), "output_format", {}), QString("ogg"));
        QCOMPARE(json_int(stored, "threads", -1), 3);
    }

    // --lautheit holds for this run; settings.json keeps its own value. A silent recording
    // is converted all the same, and the summary and the JSON document say that its
    // loudness was left as recorded.
    // Desk multitracks of 4 and of 16 channels, each channel a tone of its own. --kanaele 3+4
    // takes channel 3 to the left and channel 4 to the right of each, in MP3 as in FLAC, and
    // is remembered for both channel counts; the next run without the option takes the same
    // channels; "alle" mixes every channel again and forgets the choice for its count only.
    void channel_choice_for_desk_recordings_data() {
        QTest::addColumn<QString>("format");
        QTest::newRow("mp3") << "mp3";
        QTest::newRow("flac") << "flac";
    }

    void channel_choice_for_desk_recordings() {
        QFETCH(QString, format);
        Sandbox sandbox;
        QList<int> tones;
        for (int channel = 0; channel < 16; ++channel) {
            tones << 300 + 120 * channel;
        }
        const QDir desk(QDir(sandbox.inputs()).filePath("Pult"));
        test::make_desk_wav(desk.filePath("Mehrspur16.wav"), tones);
        test::make_desk_wav(desk.filePath("Mehrspur4.wav"), tones.mid(0, 4));
        const QDir work(sandbox.work());
        // The result's left channel carries the tone of channel `left` alone, its right one
        // that of channel `right`.
        const auto verify_channels = [&](const QString& output, int channels, int left, int right) {
            const QList<QList<double>> levels =
                test::tone_levels(work.filePath(output), tones.mid(0, channels));
            QCOMPARE(levels.size(), 2);
            for (const auto& [side, taken] : {std::pair{0, left}, std::pair{1, right}}) {
                const double level = levels[side][taken - 1];
                QVERIFY2(level > 0.1, qPrintable(QString("%1: %2").arg(output).arg(level)));
                for (int channel = 1; channel <= channels; ++channel) {
                    QVERIFY2(channel == taken || levels[side][channel - 1] < level / 100,
                             qPrintable(QString("%1, side %2: channel %3 at %4, channel %5 at %6")
                                            .arg(output)
                                            .arg(side)
                                            .arg(channel)
                                            .arg(levels[side][channel - 1])
                                            .arg(taken)
                                            .arg(level)));
                }
            }
        };

        CliResult result =
            sandbox.run({"--format", format, "--kanaele", "3+4", "--ziel", "eins", desk.path()});
        QVERIFY2(result.exit_code == 0, qPrintable(result.err));
        verify_channels("eins/Mehrspur16." + format, 16, 3, 4);
        verify_channels("eins/Mehrspur4." + format, 4, 3, 4);
        QCOMPARE(config::read_channel_choices(sandbox.settings()),
                 (QMap<int, QString>{{4, "3+4"}, {16, "3+4"}}));

        result = sandbox.run({"--format", format, "--ziel", "zwei", desk.path()});
        QVERIFY2(result.exit_code == 0, qPrintable(result.err));
        verify_channels("zwei/Mehrspur16." + format, 16, 3, 4);

        result = sandbox.run({"--format", format, "--kanaele", "alle", "--ziel", "drei",
                              desk.filePath("Mehrspur4.wav")});
        QVERIFY2(result.exit_code == 0, qPrintable(result.err));
        const QList<QList<double>> mixed =
            test::tone_levels(work.filePath("drei/Mehrspur4." + format), tones.mid(0, 4));
        QVERIFY2(mixed[0][0] > 0.1 && mixed[1][1] > 0.1, "every channel mixed");
        QCOMPARE(config::read_channel_choices(sandbox.settings()),
                 (QMap<int, QString>{{4, ""}, {16, "3+4"}}));
    }

    void loudness_for_this_run_only_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("option");
        QTest::newRow("set for this run") << "aus"
                                          << "-16";
        QTest::newRow("off for this run") << "-16"
                                          << "aus";
    }

    void loudness_for_this_run_only() {
        QFETCH(QString, stored);
        QFETCH(QString, option);
        Sandbox sandbox;
        sandbox.write_settings({{"audio", {{"loudness_target", to_utf8(stored)}}}});
        const QString folder = QDir(sandbox.inputs()).filePath("Gottesdienst");
        tone_at(QDir(folder).filePath("Predigt.wav"));
        test::run_tool("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "anullsrc=r=44100", "-t", "2",
                                  QDir(folder).filePath("Stille.wav")});

        const CliResult result =
            sandbox.run({"--json", "--lautheit", option, "--ziel", "aus", folder});

        QCOMPARE(result.exit_code, 0);
        const std::optional<Json> document = parse_json(result.out.toUtf8());
        QVERIFY2(document && document->is_object(), qPrintable(result.out));
        QCOMPARE(json_int(*document, "succeeded_count", -1), 2);
        const QString note =
            "Lautheit nicht angeglichen: Aufnahme ist still oder zu kurz zum Messen";
        const Json expected_notes =
            option == "aus" ? Json::array()
                            : Json::array({{{"name", "Stille.mp3"}, {"note", to_utf8(note)}}});
        QCOMPARE(document->at("notes").dump(), expected_notes.dump());
        QCOMPARE(result.err.contains("  Stille.mp3: " + note + "\n"), option != "aus");
        QCOMPARE(json_text(sandbox.settings().at("audio"), "loudness_target", {}), stored);
    }

    void no_track_numbers_when_the_settings_say_so() {
        Sandbox sandbox;
        sandbox.write_settings({{"metadata", {{"auto_track_number", false}}}});
        const QString event = recording_tree(sandbox.inputs());
        QCOMPARE(sandbox.run({"--ziel", "aus", event}).exit_code, 0);
        const test::Id3Snapshot tag =
            test::read_id3(QDir(sandbox.work()).filePath("aus/a_Eingang.mp3"));
        QCOMPARE(tag.text("TIT2"), QString("a_Eingang"));
        QCOMPARE(tag.text("TRCK"), QString());
    }

    // One file that is no audio fails; the others are converted and recorded, and the exit
    // status says that something failed.
    void failing_file_gives_exit_status_one() {
        Sandbox sandbox;
        const QString folder = folder_with_bad_file(sandbox.inputs());
        const CliResult result = sandbox.run({"--ziel", "aus", folder});
        QCOMPARE(result.exit_code, 1);
        QCOMPARE(result.out, QString("1 von 2 Dateien konvertiert, 1 Datei fehlgeschlagen:\n  "
                                     "kaputt.wav: Keine lesbare WAV-Datei: Der Dateikopf "
                                     "(RIFF/WAVE) fehlt.\n"));
        QCOMPARE(json_int(sandbox.history()[0], "fehlgeschlagen", -1), 1);
        QCOMPARE(files_below(QDir(sandbox.work()).filePath("aus")), QStringList{"gut.mp3"});
        QCOMPARE(texts(sandbox.history()[0].at("dateien")), QStringList{"gut.mp3"});
    }

    // A name the system cannot hand on to ffmpeg is a failure of the run, told at once.
    void unlisted_file_counts_as_failure() {
        if (const QString missing = test::system::undecodable_names_missing_reason();
            !missing.isEmpty()) {
            QSKIP(qPrintable(missing));
        }
        Sandbox sandbox;
        const QDir folder(QDir(sandbox.inputs()).filePath("Alt"));
        const test::RemovedWithRm remover{folder.path()};
        tone_at(folder.filePath("gut.wav"));
        QVERIFY(test::make_raw_file(folder.path(),
                                    "Pr\xe9"
                                    "digt.wav",
                                    read_file(folder.filePath("gut.wav"))));
        const CliResult result = sandbox.run({"--ziel", "aus", folder.path()});
        QCOMPARE(result.exit_code, 1);
        const QString problem =
            QDir::toNativeSeparators(
                folder.filePath("Pr" + QString(QChar::ReplacementCharacter) + "digt.wav")) +
            ": Der Name ist keine gültige Zeichenfolge für dieses System und kann nicht gelesen "
            "werden. Bitte die Datei umbenennen.";
        QVERIFY2(result.err.contains("wavrel-cli: " + problem + "\n"), qPrintable(result.err));
        QCOMPARE(result.out,
                 "1 von 2 Dateien konvertiert, 1 Datei fehlgeschlagen:\n  " + problem + "\n");
        QCOMPARE(files_below(QDir(sandbox.work()).filePath("aus")), QStringList{"gut.mp3"});
    }

    void json_document_on_standard_output() {
        Sandbox sandbox;
        const QString folder = folder_with_bad_file(sandbox.inputs());
        const CliResult result = sandbox.run({"--json", "--ziel", "aus", folder});
        QCOMPARE(result.exit_code, 1);
        const std::optional<Json> document = parse_json(result.out.toUtf8());
        QVERIFY2(document && document->is_object(), qPrintable(result.out));
        QCOMPARE(json_text(*document, "export_folder", {}), QString("aus"));
        QCOMPARE(json_int(*document, "total", -1), 2);
        QCOMPARE(json_int(*document, "succeeded_count", -1), 1);
        QCOMPARE(json_int(*document, "failed_count", -1), 1);
        QCOMPARE(json_bool(*document, "cancelled", true), false);
        QCOMPARE(texts(document->at("succeeded")), QStringList{"gut.mp3"});
        const Json failed = document->at("failed");
        QCOMPARE(int(failed.size()), 1);
        QCOMPARE(json_text(failed[0], "name", {}), QString("kaputt.wav"));
        QCOMPARE(json_text(failed[0], "error", {}),
                 QString("Keine lesbare WAV-Datei: Der Dateikopf (RIFF/WAVE) fehlt."));
        QCOMPARE(json_text(failed[0], "outcome", {}), QString("failed"));
        QCOMPARE(json_int(*document, "cancelled_count", -1), 0);
        QVERIFY(document->at("cancelled_files") == Json::array());
        QCOMPARE(json_int(*document, "skipped_count", -1), 0);
        QVERIFY(document->at("skipped") == Json::array());
        // The summary still reaches a person watching, on standard error.
        QVERIFY(result.err.contains("1 von 2 Dateien konvertiert, 1 Datei fehlgeschlagen:"));
    }

    // An output kept from an earlier run is counted apart, never among the converted ones.
    void json_document_counts_kept_outputs_apart() {
        const QList<converter::FailedFile> not_converted{
            {"01 Eingang.mp3", "schon vorhanden", 0, converter::Outcome::skipped},
            {"kaputt.wav", "Die Datei ist leer.", 2, converter::Outcome::failed}};
        const Json document =
            cli::results_document("aus", 3, {"02 Predigt.mp3"}, not_converted, {}, false);
        QCOMPARE(json_int(document, "succeeded_count", -1), 1);
        QCOMPARE(texts(document.at("succeeded")), QStringList{"02 Predigt.mp3"});
        QCOMPARE(json_int(document, "failed_count", -1), 1);
        QCOMPARE(json_int(document, "skipped_count", -1), 1);
        const Json& skipped = document.at("skipped");
        QCOMPARE(int(skipped.size()), 1);
        QCOMPARE(json_text(skipped[0], "name", {}), QString("01 Eingang.mp3"));
        QCOMPARE(json_text(skipped[0], "outcome", {}), QString("skipped"));
    }

    // File names come from anywhere. On screen their control characters are shown escaped,
    // in the progress lines, the summary and the error messages, so that a name cannot
    // retitle or clear the terminal; the JSON document keeps the name, escaped by JSON.
    void control_characters_in_names_are_shown_escaped_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exit_code");
        const QString hostile = "\x1b]0;pwned\x07";
        QTest::newRow("progress and summary") << QStringList() << 1;
        QTest::newRow("--json") << QStringList{"--json"} << 1;
        QTest::newRow("usage error") << QStringList{"fehlt" + hostile + ".wav"} << 2;
    }

    void control_characters_in_names_are_shown_escaped() {
        QFETCH(QStringList, options);
        QFETCH(int, exit_code);
        const QString hostile = "\x1b]0;pwned\x07";
        if (const QString missing = test::system::control_characters_in_names_missing_reason();
            exit_code != 2 && !missing.isEmpty()) {
            QSKIP(qPrintable(missing));
        }
        Sandbox sandbox;
        const QDir folder(QDir(sandbox.inputs()).filePath("Aufnahmen"));
        QVERIFY(QDir().mkpath(folder.path()));
        if (exit_code != 2) {
            tone_at(folder.filePath("Predigt" + hostile + ".wav"));
            write_file(folder.filePath("kaputt" + hostile + ".wav"), "kein Audio");
        }

        const CliResult result = sandbox.run(QStringList{"--ziel", "aus", folder.path()} + options);
        QCOMPARE(result.exit_code, exit_code);
        for (const QString& shown : {result.out, result.err}) {
            QVERIFY2(!shown.contains('\x1b') && !shown.contains('\x07'), qPrintable(shown));
        }
        const QString escaped = "\\x1b]0;pwned\\x07";
        if (exit_code == 2) {
            QVERIFY2(result.err.contains("Pfad nicht gefunden: fehlt" + escaped + ".wav"),
                     qPrintable(result.err));
            return;
        }
        QVERIFY2(result.err.contains("Startet: Predigt" + escaped), qPrintable(result.err));
        const QString summary = options.contains("--json") ? result.err : result.out;
        QVERIFY2(summary.contains("  kaputt" + escaped + ".wav: "), qPrintable(summary));
        if (options.contains("--json")) {
            const Json document = parse_json(result.out.toUtf8()).value_or(Json());
            QCOMPARE(texts(document.at("succeeded")), QStringList{"Predigt" + hostile + ".mp3"});
        }
    }

    // A command line that cannot run ends with exit status 2 and a German message naming
    // what is wrong, before anything is created: no export folder, no settings, no history,
    // and for the errors found in the command line alone not even the configuration folder.
    void usage_errors_data() {
        QTest::addColumn<QStringList>("arguments"); // "@wav": a recording, "@leer": a folder
        QTest::addColumn<QByteArray>("settings");   // settings.json written before, if any
        QTest::addColumn<QString>("message");

        QTest::newRow("unknown option") << QStringList{"--farbe", "rot", "@wav"} << QByteArray()
                                        << "Unbekannte Option: --farbe";
        QTest::newRow("short option")
            << QStringList{"-t", "@wav"} << QByteArray() << "Unbekannte Option: -t";
        QTest::newRow("missing value")
            << QStringList{"@wav", "--typ"} << QByteArray() << "Der Option --typ fehlt ein Wert";
        QTest::newRow("unknown type") << QStringList{"--typ", "Konzert", "@wav"} << QByteArray()
                                      << "Unbekannter Export-Typ für --typ: \"Konzert\"";
        QTest::newRow("type in the wrong case")
            << QStringList{"--typ=hochzeit", "@wav"} << QByteArray()
            << "Unbekannter Export-Typ für --typ: \"hochzeit\"";
        QTest::newRow("negative threads") << QStringList{"--threads", "-1", "@wav"} << QByteArray()
                                          << "Ungültige Anzahl für --threads: \"-1\"";
        QTest::newRow("threads not a number")
            << QStringList{"--threads", "zwei", "@wav"} << QByteArray()
            << "Ungültige Anzahl für --threads: \"zwei\"";
        QTest::newRow("unknown format") << QStringList{"--format", "aac", "@wav"} << QByteArray()
                                        << "Unbekanntes Ausgabeformat für --format: \"aac\"";
        QTest::newRow("loudness not offered")
            << QStringList{"--lautheit", "-14", "@wav"} << QByteArray()
            << "Unbekannter Lautheitswert für --lautheit: \"-14\". Erlaubt sind: aus, -16, -19, "
               "-23.";
        QTest::newRow("switch with a value") << QStringList{"--json=ja", "@wav"} << QByteArray()
                                             << "Die Option --json erwartet keinen Wert.";
        QTest::newRow("date part outside the base folder")
            << QStringList{"--datum", "..", "@wav"} << QByteArray()
            << "Ungültiger Datumsteil für --datum: \"..\" ist kein Datumsteil. Erwartet: sechs "
               "Ziffern (JJMMTT) und ein Wochentag Mo/Di/Mi/Do/Fr/Sa/So, z. B. 260406Mo.";
        // The window's rule: a real date and its own weekday.
        QTest::newRow("date part with the wrong weekday")
            << QStringList{"--datum", "260406Di", "@wav"} << QByteArray()
            << "Ungültiger Datumsteil für --datum: 06.04.2026 ist ein Montag: 260406Mo";
        QTest::newRow("date part that is no date")
            << QStringList{"--datum", "260231Di", "@wav"} << QByteArray()
            << "Ungültiger Datumsteil für --datum: \"260231\" ist kein gültiges Datum (JJMMTT).";
        QTest::newRow("dotted date")
            << QStringList{"--datum", "6.4.26", "@wav"} << QByteArray()
            << "Ungültiger Datumsteil für --datum: \"6.4.26\" ist kein Datumsteil.";
        QTest::newRow("date part with a path separator")
            << QStringList{"--datum=260406Mo/x", "@wav"} << QByteArray()
            << "Ungültiger Datumsteil für --datum: \"260406Mo/x\"";
        QTest::newRow("date part with four digits")
            << QStringList{"--datum", "2604Mo", "@wav"} << QByteArray()
            << "Ungültiger Datumsteil für --datum: \"2604Mo\"";
        QTest::newRow("date part with an English weekday")
            << QStringList{"--datum", "260406Mon", "@wav"} << QByteArray()
            << "Ungültiger Datumsteil für --datum: \"260406Mon\"";
        QTest::newRow("option twice")
            << QStringList{"--jahr", "2025", "--jahr", "2026", "@wav"} << QByteArray()
            << "Die Option --jahr wurde mehrfach angegeben.";
        QTest::newRow("no path") << QStringList{"--typ", "Jugend"} << QByteArray()
                                 << "Keine Eingabe";
        QTest::newRow("path that does not exist")
            << QStringList{"@wav", "fehlt.wav"} << QByteArray() << "Pfad nicht gefunden: fehlt.wav";
        QTest::newRow("Sonstiges without --ziel")
            << QStringList{"--typ", "Sonstiges", "@wav"} << QByteArray()
            << "Für den Export-Typ \"Sonstiges\" bitte mit --ziel den Export-Ordner angeben.";
        QTest::newRow("folder without recordings")
            << QStringList{"@leer"} << QByteArray() << "Keine WAV-Dateien gefunden in: ";
        // Checked against each recording without channel positions, before anything is read
        // for the run or remembered.
        QTest::newRow("channel the desk recording lacks")
            << QStringList{"--kanaele", "17", "@wav", "@pult"} << QByteArray()
            << "--kanaele für „Pult.wav“: Kanal 17 gibt es nicht: Die Aufnahme hat 16 Kanäle "
               "(1 bis 16).";
        QTest::newRow("channel choice that names no channel")
            << QStringList{"--kanaele=1,2", "@pult"}
            << QByteArray(R"({"channel_choices": {"16": "1+2"}})")
            << "--kanaele für „Pult.wav“: Ungültige Kanalauswahl \"1,2\".";
        QTest::newRow("type without export path")
            << QStringList{"--typ", "Jugend", "@wav"}
            << QByteArray(R"({"export_paths": {"Jugend": null}})")
            << "Für den Export-Typ \"Jugend\" ist in den Einstellungen kein Export-Pfad "
               "hinterlegt. Bitte mit --ziel den Export-Ordner angeben.";
    }

    void usage_errors() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, settings);
        QFETCH(QString, message);
        Sandbox sandbox;
        const QString wav = tone_at(QDir(sandbox.inputs()).filePath("Aufnahme.wav"));
        const QString empty = QDir(sandbox.inputs()).filePath("leer");
        QDir().mkpath(empty);
        arguments.replaceInStrings(QRegularExpression("^@wav$"), wav);
        arguments.replaceInStrings(QRegularExpression("^@leer$"), empty);
        if (arguments.contains("@pult")) {
            const QString desk = QDir(sandbox.inputs()).filePath("Pult.wav");
            test::make_desk_wav(desk, QList<int>(16, 440), 0.1);
            arguments.replaceInStrings(QRegularExpression("^@pult$"), desk);
        }
        if (!settings.isEmpty()) {
            write_file(sandbox.config_file("settings.json"), settings);
        }
        const QStringList home_before = everything_below(sandbox.home());
        const QStringList inputs_before = everything_below(sandbox.inputs());

        const CliResult result = sandbox.run(arguments);
        QCOMPARE(result.exit_code, 2);
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
        QVERIFY(result.err.contains("wavrel-cli --help"));
        QCOMPARE(result.out, QString());
        QCOMPARE(everything_below(sandbox.work()), QStringList());
        QCOMPARE(everything_below(sandbox.home()), home_before);
        QCOMPARE(everything_below(sandbox.inputs()), inputs_before);
        if (!settings.isEmpty()) {
            QCOMPARE(read_file(sandbox.config_file("settings.json")), settings);
        }
    }

    // A cover that is no ordinary picture file, or none at all, is refused at the option
    // check: exit status 2, the reason in German, nothing created or converted.
    void unusable_cover_is_a_usage_error_data() { test::unusable_cover_rows(true); }

    void unusable_cover_is_a_usage_error() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        if (const QString missing = test::unusable_cover_missing_reason(kind); !missing.isEmpty()) {
            QSKIP(qPrintable(missing));
        }
        Sandbox sandbox;
        const QString wav = tone_at(QDir(sandbox.inputs()).filePath("Aufnahme.wav"));
        const QString cover = test::make_unusable_cover(sandbox.inputs(), kind);
        const CliResult result = sandbox.run({"--cover", cover, "--ziel", "aus", wav});
        QCOMPARE(result.exit_code, 2);
        QVERIFY2(result.err.contains("Das Cover-Bild " + message), qPrintable(result.err));
        QCOMPARE(everything_below(sandbox.work()), QStringList());
        QCOMPARE(everything_below(sandbox.home()), sandbox.own_files());
    }

    // A cover given is read once, before the first file: replacing the file during the
    // run changes none of the results. The first recording is long enough that its tag is
    // written well after it started.
    void cover_is_read_once_per_run_data() {
        QTest::addColumn<QString>("file_name");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("PNG") << "titel.png" << QByteArray("PNG");
        QTest::newRow("JPEG") << "titel.jpg" << QByteArray("JPEG");
    }

    void cover_is_read_once_per_run() {
        QFETCH(QString, file_name);
        QFETCH(QByteArray, format);
        Sandbox sandbox;
        const QDir folder(QDir(sandbox.inputs()).filePath("Aufnahmen"));
        QDir().mkpath(folder.path());
        test::make_wav(folder.filePath("a_mittel.wav"), 120, 44100, 1);
        tone_at(folder.filePath("b_kurz.wav"));
        const QString cover = QDir(sandbox.inputs()).filePath(file_name);
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        QVERIFY(image.save(cover, format.constData()));
        const QByteArray original = read_file(cover);

        QProcess process;
        sandbox.start(process,
                      {"--threads", "1", "--cover", cover, "--ziel", "aus", folder.path()});
        const QString err = read_stderr_until(process, "Startet: a_mittel");
        QVERIFY2(err.contains("Startet: a_mittel"), qPrintable(err));
        const QString replacement = cover + ".neu";
        image.fill(Qt::yellow);
        QVERIFY(image.save(replacement, format.constData()));
        std::error_code renamed;
        std::filesystem::rename(replacement.toStdU16String(), cover.toStdU16String(), renamed);
        QCOMPARE(renamed.message(), std::error_code().message());
        process.waitForFinished(-1);

        QCOMPARE(process.exitCode(), 0);
        for (const char* output : {"aus/a_mittel.mp3", "aus/b_kurz.mp3"}) {
            const test::Id3Snapshot tag = test::read_id3(QDir(sandbox.work()).filePath(output));
            QCOMPARE(tag.pictures.size(), 1);
            QCOMPARE(tag.pictures[0].data, original);
        }
    }

    void help_and_version_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("starts_with");
        QTest::newRow("help") << "--help"
                              << "Aufruf: wavrel-cli [OPTIONEN] PFAD...\n";
        QTest::newRow("version") << "--version"
                                 << "wavrel-cli (wavrel Converter) ";
    }

    void help_and_version() {
        QFETCH(QString, option);
        QFETCH(QString, starts_with);
        Sandbox sandbox;
        const CliResult result = sandbox.run({option});
        QCOMPARE(result.exit_code, 0);
        QVERIFY2(result.out.startsWith(starts_with), qPrintable(result.out));
        QCOMPARE(everything_below(sandbox.path()),
                 QStringList({"home"}) + sandbox.own_files("home/") + QStringList({"in", "work"}));
    }

    // The update from a terminal: a server that cannot be asked is told in German, not
    // taken for "up to date", and nothing is created.
    void update_without_a_server() {
        Sandbox sandbox;
        const CliResult result = sandbox.run({"--update"});
        QCOMPARE(result.exit_code, 1);
        QVERIFY2(result.err.startsWith("Installierte Version: "), qPrintable(result.err));
        QVERIFY2(result.err.contains("\nwavrel-cli: Update-Prüfung fehlgeschlagen: "),
                 qPrintable(result.err));
        QCOMPARE(result.out, QString());
        QCOMPARE(everything_below(sandbox.path()),
                 QStringList({"home"}) + sandbox.own_files("home/") + QStringList({"in", "work"}));
    }

    void help_names_every_option() {
        const CliResult result = Sandbox().run({"--help"});
        for (const char* option :
             {"--typ", "--datum", "--veranstaltung", "--kuenstler", "--album", "--jahr", "--cover",
              "--ziel", "--format", "--lautheit", "--kanaele", "--threads", "--teile-einzeln",
              "--json", "--help", "--version", "--update"}) {
            QVERIFY2(result.out.contains(QString("  %1 ").arg(option)), option);
        }
    }

    // A request to stop in the middle of a run: the files that finished stay and are
    // recorded, the ones cut off leave nothing behind, no ffmpeg outlives the program, exit
    // status 130. Ctrl+C typed into a terminal or console reaches the program's ffmpeg
    // children too.
    void stop_request_ends_the_run_data() {
        QTest::addColumn<StopRequest>("request");
        QTest::addColumn<bool>("json");
        QTest::newRow("SIGINT") << StopRequest::Interrupt << false;
        QTest::newRow("SIGTERM") << StopRequest::Terminate << false;
        QTest::newRow("SIGHUP, the terminal closed") << StopRequest::HangUp << false;
        QTest::newRow("Ctrl+C in a terminal") << StopRequest::TerminalInterrupt << false;
        QTest::newRow("Ctrl+Break in a console") << StopRequest::Break << false;
        QTest::newRow("Ctrl+C with --json") << StopRequest::TerminalInterrupt << true;
    }

    void stop_request_ends_the_run() {
        QFETCH(StopRequest, request);
        QFETCH(bool, json);
        if (const QString missing = test::system::stop_missing_reason(request);
            !missing.isEmpty()) {
            QSKIP(qPrintable(missing));
        }
        Sandbox sandbox;
        const QString folder = recordings_to_stop(sandbox);

        QProcess process;
        test::system::prepare_for_stop(process, request);
        QStringList arguments{"--threads", "3", folder};
        if (json) {
            arguments.prepend("--json");
        }
        sandbox.start(process, arguments);
        const qint64 program = process.processId();
        const QString err = read_stderr_until(process, A_KURZ_FINISHED);
        QVERIFY2(err.contains(A_KURZ_FINISHED), qPrintable(err));
        wait_until_a_kurz_is_written(sandbox);
        QVERIFY(test::system::send_stop(process, request));
        process.waitForFinished(-1);
        const QString out = QString::fromUtf8(process.readAllStandardOutput());

        verify_stopped_run(sandbox, process, program);
        if (!json) {
            QCOMPARE(out, QString("Abgebrochen: 1 Datei vor dem Abbruch konvertiert, 2 nicht.\n"));
            return;
        }
        // The files cut off are no failures: they are listed apart, as cancelled.
        const Json document = parse_json(out.toUtf8()).value_or(Json());
        QCOMPARE(json_int(document, "failed_count", -1), 0);
        QCOMPARE(json_int(document, "cancelled_count", -1), 2);
        QCOMPARE(json_bool(document, "cancelled", false), true);
        QVERIFY(document.at("failed") == Json::array());
        QStringList cancelled;
        for (const Json& file : document.at("cancelled_files")) {
            QCOMPARE(json_text(file, "outcome", {}), QString("cancelled"));
            QCOMPARE(json_text(file, "error", {}),
                     "Konvertierung abgebrochen: " + json_text(file, "name", {}));
            cancelled << json_text(file, "name", {});
        }
        cancelled.sort();
        QCOMPARE(cancelled, (QStringList{"b_lang.wav", "c_lang.wav"}));
    }

    // Nobody reads an output any more (`wavrel-cli ... | head`, a closed terminal): the run
    // stops as on Ctrl+C, although nothing is written to that output during the run, and a
    // write to the closed pipe does not kill the program.
    void closed_output_stops_the_run_data() {
        QTest::addColumn<test::system::OutputPipe::Stream>("closed");
        QTest::newRow("standard output") << test::system::OutputPipe::Stream::Output;
        QTest::newRow("standard error") << test::system::OutputPipe::Stream::Error;
    }

    void closed_output_stops_the_run() {
        QFETCH(test::system::OutputPipe::Stream, closed);
        Sandbox sandbox;
        const QString folder = recordings_to_stop(sandbox);
        QProcess process;
        test::system::OutputPipe pipe(process, closed);
        sandbox.start(process, {"--threads", "3", folder});
        const qint64 program = process.processId();
        pipe.close_writing_end();
        const QString err = closed == test::system::OutputPipe::Stream::Error
                                ? pipe.read_until(A_KURZ_FINISHED)
                                : read_stderr_until(process, A_KURZ_FINISHED);
        QVERIFY2(err.contains(A_KURZ_FINISHED), qPrintable(err));
        wait_until_a_kurz_is_written(sandbox);
        pipe.close_reading_end();
        process.waitForFinished(-1);
        verify_stopped_run(sandbox, process, program);
    }

    // A program killed outright cannot clean up, but its ffmpeg children must not run on.
    // An FFprobe that never answers (a "recording" that is a playlist naming a pipe) holds
    // nothing up: Ctrl+C ends the run at once, and a run stopped before it converted anything
    // leaves no history entry.
    void stop_ends_a_probe_that_never_answers() {
        if (const QString missing = test::system::fifos_missing_reason(); !missing.isEmpty()) {
            QSKIP(qPrintable(missing));
        }
        Sandbox sandbox;
        const QString recording = test::make_hanging_recording(sandbox.inputs(), "Predigt.wav");
        QProcess process;
        test::system::prepare_for_stop(process, StopRequest::TerminalInterrupt);
        sandbox.start(process, {recording});
        const qint64 program = process.processId();
        const auto probing = [&] {
            return test::system::processes_started_by(program, recording)
                       .filter("ffprobe")
                       .size() == 1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(probing(), 30000);
        QVERIFY(test::system::send_stop(process, StopRequest::TerminalInterrupt));
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 130);
        QCOMPARE(left_running(program, sandbox), QString());
        QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()),
                 QString("Abgebrochen: 0 Dateien vor dem Abbruch konvertiert, 1 nicht.\n"));
        QVERIFY(!QFileInfo::exists(sandbox.config_file("history.json")));
    }

    void killed_program_leaves_no_ffmpeg_running() {
        Sandbox sandbox;
        const QDir folder(QDir(sandbox.inputs()).filePath("Aufnahmen"));
        QDir().mkpath(folder.path());
        QVERIFY(test::system::make_hard_link(long_recording(), folder.filePath("lang.wav")));
        QProcess process;
        sandbox.start(process, {folder.path()});
        const qint64 program = process.processId();
        process.setReadChannel(QProcess::StandardError);
        QString err;
        while (!err.contains("Startet: lang") && process.state() == QProcess::Running) {
            process.waitForReadyRead(-1);
            err += QString::fromUtf8(process.readAll());
        }
        QVERIFY2(err.contains("Startet: lang"), qPrintable(err));
        QTRY_VERIFY(!test::system::processes_started_by(program, sandbox.path())
                         .filter("ffmpeg")
                         .isEmpty());
        process.kill();
        process.waitForFinished(-1);
        QTRY_COMPARE(left_running(program, sandbox), QString());
    }

    // A killed program cannot clean up: what it was writing stays, but only under a
    // temporary name, and with the run's lock, which the next run into that folder removes.
    void killed_run_leaves_no_file_under_a_final_name() {
        Sandbox sandbox;
        const QDir folder(QDir(sandbox.inputs()).filePath("Aufnahmen"));
        tone_at(folder.filePath("a_kurz.wav"));
        QVERIFY(test::system::make_hard_link(long_recording(), folder.filePath("b_lang.wav")));
        QProcess process;
        // b_lang, the longer, starts first; a second worker converts a_kurz beside it.
        sandbox.start(process, {"--threads", "2", "--ziel", "aus", folder.path()});
        const qint64 program = process.processId();
        process.setReadChannel(QProcess::StandardError);
        QString err;
        while (!err.contains("Startet: b_lang") && process.state() == QProcess::Running) {
            process.waitForReadyRead(-1);
            err += QString::fromUtf8(process.readAll());
        }
        QVERIFY2(err.contains("Startet: b_lang"), qPrintable(err));
        const QString export_folder = QDir(sandbox.work()).filePath("aus");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(QDir(export_folder).filePath("a_kurz.mp3")),
                                 60000);
        process.kill();
        process.waitForFinished(-1);
        QTRY_COMPARE(left_running(program, sandbox), QString());

        // The attempt's number ends the name: a limited recording may be written a second
        // time, when the first writing's peaks went over the ceiling.
        const QRegularExpression temporary(R"(^\.b_lang\.wavrel-tmp-([0-9a-z]{12})-[0-9]+\.mp3$)");
        const QStringList left = files_below(export_folder);
        QCOMPARE(left.size(), 3);
        const QRegularExpressionMatch killed_run = temporary.match(left[0]);
        QVERIFY2(killed_run.hasMatch(), qPrintable(left[0]));
        QCOMPARE(left[1], ".wavrel-run-" + killed_run.captured(1) + ".lock");
        QCOMPARE(left[2], QString("a_kurz.mp3"));

        QCOMPARE(sandbox.run({"--ziel", "aus", folder.filePath("a_kurz.wav")}).exit_code, 0);
        QCOMPARE(files_below(export_folder), QStringList{"a_kurz.mp3"});
    }

    // A worker count far beyond the machine and the limit of open files: the run still
    // converts every file and ends with its summary.
    void huge_thread_count_converts_every_file() {
        Sandbox sandbox;
        const QDir folder(QDir(sandbox.inputs()).filePath("Viele"));
        QStringList expected;
        for (int i = 0; i < 24; ++i) {
            tone_at(folder.filePath(QString("ton%1.wav").arg(i, 2, 10, QChar('0'))));
            expected << QString("ton%1.mp3").arg(i, 2, 10, QChar('0'));
        }
        QProcess process;
        test::system::limit_open_files(process, 64);
        sandbox.start(process, {"--threads", "100000", "--ziel", "aus", folder.path()});
        process.waitForFinished(-1);
        const QString out = QString::fromUtf8(process.readAllStandardOutput());

        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(process.exitCode() == 0,
                 qPrintable(out + QString::fromUtf8(process.readAllStandardError())));
        QCOMPARE(out, QString("24 Dateien konvertiert.\n"));
        QCOMPARE(files_below(QDir(sandbox.work()).filePath("aus")), expected);
        QCOMPARE(int(sandbox.history()[0].at("dateien").size()), 24);
    }

    // Plain lines, for a log: a file's first report starts it, its first report of 100
    // counts it; the batch's final report of 100 after that is not counted again.
    void progress_lines_count_each_file_once() {
        QByteArray written;
        cli::TerminalProgress progress(cli::TerminalProgress::Style::Lines, 2,
                                       [&](const QByteArray& text) { written += text; });
        progress.report(0, 40, "Predigt");
        progress.report(1, 10, "Lied");
        progress.report(0, 55, "Predigt");
        progress.report(0, 100, "Predigt");
        progress.report(0, 100, "Predigt.mp3");
        progress.report(1, 100, "Lied.wav");
        progress.finish();
        QCOMPARE(written, QByteArray("Startet: Predigt\nStartet: Lied\n1 / 2  Predigt\n"
                                     "2 / 2  Lied.wav\n"));
    }

    // Without a terminal each running file is told at least every ten seconds, by its input
    // file name, with its own time left once that can be told; the reports and the ticker
    // both write what is due, and a file that finished is told no more.
    void progress_lines_tell_running_files_every_ten_seconds() {
        double now = 0.0;
        QByteArray lines;
        cli::TerminalProgress progress(
            cli::TerminalProgress::Style::Lines, 2, [&](const QByteArray& text) { lines += text; },
            80, [&] { return now; });
        progress.set_input_names({"Predigt.wav", "Lied.wav"});
        const auto report = [&](double at, int index, int percent, const QString& name) {
            now = at;
            progress.report(index, percent, name);
        };
        report(0, 0, 0, "Predigt");
        report(1, 1, 0, "Lied");
        report(5, 0, 20, "Predigt");
        report(10, 0, 35, "Predigt");
        now = 11;
        // The sermon's next line is due at 20 s, the song's at 21 s.
        QCOMPARE(progress.write_due_lines(), 9.0);
        report(12, 1, 100, "Lied.mp3");
        now = 25;
        progress.write_due_lines();
        progress.finish();
        QCOMPARE(lines, QByteArray("Startet: Predigt\nStartet: Lied\n"
                                   "Predigt.wav: 35 %, noch etwa 20 s\n"
                                   "Lied.wav: 0 %\n"
                                   "1 / 2 · noch etwa 5 s  Lied.mp3\n"
                                   "Predigt.wav: 35 %, noch etwa 45 s\n"));
    }

    // A scheduled task's log file hears of a long recording while it converts, between its
    // start and its end (here every 0.2 s instead of every ten).
    void log_file_hears_of_running_files() {
        Sandbox sandbox;
        const QString input = QDir(sandbox.inputs()).filePath("lang.wav");
        QVERIFY(QFile::copy(long_recording(), input));
        const QString log = QDir(sandbox.path()).filePath("wavrel.log");
        qputenv("WAVREL_PROGRESS_LINE_SECONDS", "0.2");
        QProcess process;
        process.setStandardErrorFile(log);
        sandbox.start(process, {"--ziel", "aus", input});
        qunsetenv("WAVREL_PROGRESS_LINE_SECONDS");
        process.waitForFinished(-1);
        const QStringList lines = QString::fromUtf8(read_file(log)).split('\n');
        QVERIFY2(process.exitCode() == 0, qPrintable(lines.join('\n')));
        const qsizetype started = lines.indexOf("Startet: lang");
        const qsizetype done = lines.indexOf(QRegularExpression("^1 / 1  lang"));
        QVERIFY2(started >= 0 && done > started, qPrintable(lines.join('\n')));
        static const QRegularExpression running(R"(^lang\.wav: (\d+) %(, noch etwa .+)?$)");
        int told = 0;
        int last_percent = 0;
        for (const QString& line : lines.mid(started + 1, done - started - 1)) {
            const QRegularExpressionMatch match = running.match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line));
            QVERIFY(match.captured(1).toInt() >= last_percent);
            last_percent = match.captured(1).toInt();
            ++told;
        }
        QVERIFY2(told >= 2, qPrintable(lines.join('\n')));
    }

    // On a terminal the block is drawn anew in place: back up over the lines drawn last,
    // clear, the overall bar, the running files in list order, each cut to the width. With no
    // durations reported each file weighs the same.
    void progress_redraws_the_block_in_place() {
        QList<QByteArray> draws;
        cli::TerminalProgress progress(
            cli::TerminalProgress::Style::Redrawn, 3,
            [&](const QByteArray& text) { draws << text; }, 40);
        progress.report(2, 50, "Lied");
        progress.report(0, 5, "Eine Predigt mit einem sehr langen Namen");
        progress.report(0, 5, "Eine Predigt mit einem sehr langen Namen"); // nothing new
        progress.report(0, 100, "Predigt");
        progress.report(0, 100, "Predigt.mp3");
        progress.finish();
        const QByteArray none_done = "0 / 3 [#####-------------------------]\n";
        const QByteArray one_done = "1 / 3 [###############---------------]\n";
        QCOMPARE(draws, QList<QByteArray>({
                            none_done + "   50%  Lied\n",
                            "\r\x1b[2A\x1b[J" + none_done +
                                "    5%  Eine Predigt mit einem sehr lan\n   50%  Lied\n",
                            "\r\x1b[3A\x1b[J" + one_done + "   50%  Lied\n",
                            "\r\x1b[2A\x1b[J" + one_done,
                        }));
    }

    // The bar follows the seconds of audio, so it moves while a long sermon converts, and the
    // count is followed by the time left once it can be told; the plain lines carry it too.
    void progress_follows_the_audio_with_time_left() {
        double now = 0.0;
        QList<QByteArray> draws;
        QByteArray lines;
        cli::TerminalProgress redrawn(
            cli::TerminalProgress::Style::Redrawn, 4,
            [&](const QByteArray& text) { draws << text; }, 80, [&] { return now; });
        cli::TerminalProgress plain(
            cli::TerminalProgress::Style::Lines, 4, [&](const QByteArray& text) { lines += text; },
            80, [&] { return now; });
        for (cli::TerminalProgress* progress : {&redrawn, &plain}) {
            progress->set_durations({300, 60, 60, 60});
        }
        const auto report = [&](double at, int index, int percent, const QString& name) {
            now = at;
            redrawn.report(index, percent, name);
            plain.report(index, percent, name);
        };
        report(2, 0, 10, "Predigt");
        report(10, 0, 50, "Predigt");
        report(12, 1, 100, "Lied.mp3");
        const QByteArray sermon = "   50%  Predigt\n";
        QCOMPARE(draws, QList<QByteArray>({
                            "0 / 4 [#-----------------------------]\n   10%  Predigt\n",
                            "\r\x1b[2A\x1b[J0 / 4 · noch etwa 20 s [" + QByteArray(9, '#') +
                                QByteArray(21, '-') + "]\n" + sermon,
                            "\r\x1b[2A\x1b[J1 / 4 · noch etwa 15 s [" + QByteArray(13, '#') +
                                QByteArray(17, '-') + "]\n" + sermon,
                        }));
        // Ten seconds after its start the sermon's own line is due.
        QCOMPARE(lines, QByteArray("Startet: Predigt\n1 / 4 · noch etwa 15 s  Lied.mp3\n"
                                   "Predigt: 50 %, noch etwa 10 s\n"));
    }

    // A run into a folder that another, still running conversion writes its temporary into,
    // its own export folder or one below it: the other's temporary is left alone, and so are
    // the user's files named like temporaries; both runs succeed. The other run holds its
    // temporary and lock in this test's process, as any run does.
    void running_conversion_keeps_its_temporary_data() {
        QTest::addColumn<QString>("export_folder"); // this run's, below the other's
        QTest::newRow("the sub-folder the other run writes into") << "aus/Teil2";
        QTest::newRow("the other run's export folder, the sub-folder mirrored") << "aus";
    }

    void running_conversion_keeps_its_temporary() {
        QFETCH(QString, export_folder);
        Sandbox sandbox;
        const QDir sub_folder(QDir(sandbox.work()).filePath("aus/Teil2"));
        QVERIFY(sub_folder.mkpath("."));
        const QStringList look_alikes{".Notizen.wavrel-tmp-12345678.txt",
                                      ".Aufnahme.wavrel-tmp-zzzzzzzz.wav"};
        for (const QString& name : look_alikes) {
            write_file(sub_folder.filePath(name), "vom Benutzer");
        }
        converter::OutputRun other_run;
        converter::PendingOutput other_output(sub_folder.filePath("Predigt.mp3"), other_run);
        write_file(other_output.path(), "halb geschrieben");
        const QDir event(QDir(sandbox.inputs()).filePath("Aufnahmen"));
        tone_at(event.filePath("Teil2/Lied.wav"));

        const CliResult result =
            sandbox.run({"--ziel", export_folder,
                         export_folder == "aus" ? event.path() : event.filePath("Teil2/Lied.wav")});
        QVERIFY2(result.exit_code == 0, qPrintable(result.err));
        QVERIFY(QFileInfo::exists(sub_folder.filePath("Lied.mp3")));
        for (const QString& name : look_alikes) {
            QCOMPARE(read_file(sub_folder.filePath(name)), QByteArray("vom Benutzer"));
        }
        QCOMPARE(read_file(other_output.path()), QByteArray("halb geschrieben"));
        other_output.publish(false, 16);
        QCOMPARE(read_file(sub_folder.filePath("Predigt.mp3")), QByteArray("halb geschrieben"));
    }

    // A target with room for the encoded file but not for its tag grown by the cover: the tag
    // rewrite meets the full disk. Instead of a file cut off at the disk's end, reported as
    // converted and listed in the history, the file fails with the system's reason, nothing
    // takes its name, no temporary or lock of the run stays behind and the history lists
    // nothing.
    void tagging_on_a_nearly_full_disk_publishes_nothing_data() {
        QTest::addColumn<QString>("format");
        QTest::newRow("flac") << "flac";
        QTest::newRow("mp3") << "mp3";
        QTest::newRow("ogg") << "ogg";
    }

    void tagging_on_a_nearly_full_disk_publishes_nothing() {
        QFETCH(QString, format);
        Sandbox sandbox;
        const QString input = tone_at(sandbox.inputs() + "/n43.69.wav");
        // What the conversion writes before the tag grows: the same file without a cover.
        QCOMPARE(sandbox.run({"--format", format, "--ziel", "ohne Cover", input}).exit_code, 0);
        const qint64 encoded =
            QFileInfo(QDir(sandbox.work()).filePath("ohne Cover/n43.69." + format)).size();
        QVERIFY(encoded > 0);
        const QString disk_folder = QDir(sandbox.path()).filePath("disk");
        QVERIFY(QDir().mkpath(disk_folder));
        test::SmallDisk disk(disk_folder, 16 * 1024 * 1024, test::SmallDisk::Kind::ext4);
        if (!disk.mounted()) {
            QSKIP(qPrintable(disk.reason()));
        }
        const QString target = QDir(disk_folder).filePath("aus");
        QVERIFY(QDir().mkpath(target));
        // Room for the encoded file and the run's lock file, far too little for the cover.
        disk.fill("voll", encoded + 16 * 1024);

        const CliResult result =
            sandbox.run({"--format", format, "--cover", noisy_cover(), "--ziel", target, input});
        QCOMPARE(result.exit_code, 1);
        // Told by the tag rewrite, not by FFmpeg: the fill left room for what FFmpeg wrote.
        QVERIFY2(result.out.contains("n43.69.wav: Die Tags konnten nicht vollständig geschrieben "
                                     "werden: " +
                                     system_reason(ENOSPC)),
                 qPrintable(disk.file_system() + ": " + result.out));
        QCOMPARE(everything_below(target), QStringList());
        const Json history = sandbox.history();
        QCOMPARE(json_text(history.back(), "ordner", {}), target);
        QCOMPARE(texts(history.back().at("dateien")), QStringList());
    }

    // Runs ending at the same moment each add their entry: the history is read, appended
    // and written under a lock.
    void concurrent_runs_keep_every_history_entry() {
        Sandbox sandbox;
        const QString tiny = sandbox.inputs() + "/kurz.wav";
        test::make_wav(tiny, 0.05, 8000, 1);
        QStringList expected;
        std::vector<std::unique_ptr<QProcess>> runs;
        for (int i = 1; i <= 20; ++i) {
            const QString name = QString("Aufnahme %1").arg(i, 2, 10, QChar('0'));
            const QString input = sandbox.inputs() + "/" + name + ".wav";
            QVERIFY(QFile::copy(tiny, input));
            expected << name + ".wav";
            runs.push_back(std::make_unique<QProcess>());
            sandbox.start(*runs.back(), {"--format", "wav", "--ziel", "aus", input});
        }
        for (const auto& run : runs) {
            QVERIFY(run->waitForFinished(-1));
            QVERIFY2(run->exitCode() == 0, run->readAllStandardError().constData());
        }
        QStringList recorded;
        for (const Json& entry : sandbox.history()) {
            recorded << texts(entry.at("dateien"));
        }
        recorded.sort();
        QCOMPARE(recorded, expected);
        QCOMPARE(json_text(sandbox.settings(), "last_export_dir", {}),
                 QDir::toNativeSeparators(QDir(sandbox.work()).filePath("aus")));
    }

    // An unreadable history is moved aside, never written over, and the summary says so.
    void unreadable_history_is_moved_aside() {
        Sandbox sandbox;
        write_file(sandbox.config_file("history.json"), "[{\"datum\": ");
        const CliResult result =
            sandbox.run({"--ziel", "aus", tone_at(sandbox.inputs() + "/Predigt.wav")});
        QCOMPARE(result.exit_code, 0);
        const QStringList moved = QDir(QFileInfo(sandbox.config_file("x")).path())
                                      .entryList({"history.json.unlesbar-*"}, QDir::Files);
        QCOMPARE(moved.size(), 1);
        const QString moved_to = sandbox.config_file(moved[0]);
        QCOMPARE(result.out, "1 Datei konvertiert.\nDer bisherige Verlauf war unlesbar und "
                             "wurde nach " +
                                 QDir::toNativeSeparators(moved_to) +
                                 " verschoben; ein neuer Verlauf wurde begonnen.\n");
        QCOMPARE(read_file(moved_to), QByteArray("[{\"datum\": "));
        QCOMPARE(texts(sandbox.history()[0].at("dateien")), QStringList{"Predigt.mp3"});
    }

    // An unreadable settings.json is moved aside, never written over: the run goes on with
    // the defaults, standard error says where the file went, and only this once.
    void unreadable_settings_are_moved_aside() {
        Sandbox sandbox;
        const QByteArray damaged = "{\"metadata\": {\"artist\": \"J\xfcrgen\"}}";
        write_file(sandbox.config_file("settings.json"), damaged);
        const QString input = tone_at(sandbox.inputs() + "/Predigt.wav");

        const CliResult result = sandbox.run({"--ziel", "aus", input});
        QVERIFY2(result.exit_code == 0, qPrintable(result.err));
        const QStringList moved = QDir(QFileInfo(sandbox.config_file("x")).path())
                                      .entryList({"settings.json.unlesbar-*"}, QDir::Files);
        QCOMPARE(moved.size(), 1);
        const QString moved_to = sandbox.config_file(moved[0]);
        QCOMPARE(read_file(moved_to), damaged);
        QVERIFY2(result.err.startsWith("wavrel-cli: Die Einstellungsdatei war unlesbar und wurde "
                                       "nach " +
                                       QDir::toNativeSeparators(moved_to) +
                                       " verschoben; es gelten die Standardeinstellungen.\n"),
                 qPrintable(result.err));

        const CliResult again = sandbox.run({"--ziel", "aus", input});
        QCOMPARE(again.exit_code, 0);
        QVERIFY2(!again.err.contains("Einstellungsdatei"), qPrintable(again.err));
    }

    // Without a usable home folder nothing starts: no export folder, no "/.config".
    void missing_home_stops_the_run_data() {
        QTest::addColumn<QString>("home_variable"); // "<home>": the sandbox's, made read-only
        QTest::addColumn<QString>("message");

        const QString no_home = QString("Kein Benutzerordner: Die Umgebungsvariable %1 ist nicht "
                                        "gesetzt, leer oder nennt das Wurzelverzeichnis.")
                                    .arg(platform::home_variable());
        QTest::newRow("home unset") << QString() << no_home;
        QTest::newRow("home empty") << "" << no_home;
        QTest::newRow("configuration folder on a read-only disk")
            << "<home>"
            << "Der Konfigurationsordner <home>/" + test::system::config_folder_in_home() +
                   " ist nicht beschreibbar";
    }

    void missing_home_stops_the_run() {
        QFETCH(QString, home_variable);
        QFETCH(QString, message);
        if (const QString missing = test::system::home_variable_missing_reason();
            home_variable != "<home>" && !missing.isEmpty()) {
            QSKIP(qPrintable(missing));
        }
        Sandbox sandbox;
        const QString input = tone_at(sandbox.inputs() + "/Predigt.wav");
        std::optional<test::SmallDisk> disk;
        if (home_variable == "<home>") {
            disk.emplace(sandbox.home());
            if (!disk->mounted()) {
                QSKIP(qPrintable(disk->reason()));
            }
            QVERIFY(QDir().mkpath(QFileInfo(sandbox.config_file("x")).path()));
            QVERIFY(disk->make_read_only());
            home_variable = sandbox.home();
            message.replace("<home>", sandbox.home());
        }
        sandbox.set_home_variable(home_variable);

        const CliResult result = sandbox.run({"--ziel", "aus", input});
        QCOMPARE(result.exit_code, 1);
        QVERIFY2(result.err.startsWith("wavrel-cli: " + message), qPrintable(result.err));
        QCOMPARE(everything_below(sandbox.work()), QStringList());
    }

    // On a full disk the export folder cannot be recorded: the run stops with the reason and
    // settings.json keeps every byte.
    void full_disk_stops_the_run() {
        Sandbox sandbox;
        const QString config_folder = QFileInfo(sandbox.config_file("x")).path();
        QVERIFY(QDir().mkpath(config_folder));
        test::SmallDisk disk(config_folder);
        if (!disk.mounted()) {
            QSKIP(qPrintable(disk.reason()));
        }
        Json settings = Json::object();
        settings["metadata"] = {{"artist", std::string(10000, 'A')}};
        sandbox.write_settings(settings);
        const QByteArray before = read_file(sandbox.config_file("settings.json"));
        disk.fill("filler");

        const CliResult result =
            sandbox.run({"--ziel", "aus", tone_at(sandbox.inputs() + "/a.wav")});
        QCOMPARE(result.exit_code, 1);
        QVERIFY2(result.err.contains("settings.json konnte nicht gespeichert werden: " +
                                     system_reason(ENOSPC)),
                 qPrintable(result.err));
        QCOMPARE(read_file(sandbox.config_file("settings.json")), before);
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
