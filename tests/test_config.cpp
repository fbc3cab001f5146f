/*
 * Checks the storage code with Qt Test: the configuration folder, the program's identity data, the
 * settings, the export history and the records of output settings. Most tests place a file,
 * folder, pipe or link at a path the module uses, call the module, and compare the bytes on disk,
 * the returned document and the German message with what is expected. They share one temporary
 * home folder, made together with the test object, and init() clears the configuration folder in
 * it before each test and each data row. A slot whose name ends in _data supplies the rows for the
 * slot of the same name without that ending. Documents are compared as dumped text, so the order
 * of keys counts as well as the values.
 */
#include "system/test_system.h"
#include "test_support.h"
#include "wavrel_converter/common/error.h"
#include "wavrel_converter/storage/config.h"
#include "wavrel_converter/storage/config_detail.h"
#include "wavrel_converter/storage/history_file.h"
#include "wavrel_converter/storage/json_file.h"
#include "wavrel_converter/storage/output_settings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>

using namespace wavrel;
using test::error_text;
using namespace wavrel::config;

namespace {

// What a test places at a file's path before the module reads it.
enum class Fixture { Absent, File, Folder };

// Not a raw string: moc takes the "//" of an address in one for a comment.
// The built-in version is the project's version in CMake.
const Json APP_DEFAULTS = {
    {"app_name", "wavrel Converter"},
    {"app_version", WAVREL_PROJECT_VERSION},
    {"repo_owner", "public"},
    {"repo_name", "wavrel-Converter"},
    {"gitea_api_base", "https://gitea.example.invalid/api/v1"},
    {"update_public_key", WAVREL_UPDATE_PUBLIC_KEY},
};

// The expected defaults are spelled out here and not taken from the module, so a changed default
// shows up as a failure in load_settings(). The order of the keys matters too, because the
// comparison is made on the dumped text. The literal in saved_settings_have_the_written_form()
// repeats these values and has to change with them.
const Json SETTINGS_DEFAULTS = Json::parse(R"({
  "threads": 0,
  "appearance_mode": "Dark",
  "check_updates_on_start": true,
  "audio": {
    "output_format": "mp3",
    "bitrate": "192",
    "encoding_mode": "CBR",
    "vbr_quality": "2",
    "sample_rate": "Original",
    "channels": "Original",
    "loudness_target": "aus",
    "true_peak": "-1.5",
    "overwrite_existing": true
  },
  "metadata": {
    "artist": "",
    "cover": "",
    "auto_track_number": true,
    "auto_album_from_folder": true
  },
  "export_paths": {
    "Gottesdienst": "gottesdienste",
    "Hochzeit": "hochzeiten",
    "Weissagung": "weissagungen",
    "Jugend": "jugend"
  }
})");

// The document comes in by value, so the shared constants stay as they are and calls can be
// nested. The innermost call is applied first, which decides the order of new keys: with(with(d,
// "/z", 1), "/y", 5) appends z before y. A key that exists already keeps its place and gets the
// new value.
Json with(Json document, const std::string& pointer, const Json& value) {
    document[Json::json_pointer(pointer)] = value;
    return document;
}

// Absent does nothing, which relies on init() having cleared the path. A failing QVERIFY in here
// marks the test as failed but returns only from this helper, so the calling test still runs on.
void place(const QString& path, Fixture fixture, const QByteArray& content = {}) {
    if (fixture == Fixture::Folder) {
        QVERIFY(QDir().mkpath(path));
    } else if (fixture == Fixture::File) {
        // WriteOnly truncates, so a second call for the same path replaces the earlier content.
        // The file is closed when the block ends, and its bytes are therefore on disk before the
        // caller goes on to the module.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
    }
}

// The file's bytes; none when there is no readable file.
QByteArray file_bytes(const QString& path) {
    // An absent file, a folder and an empty file all give the same empty answer. A test that has
    // to tell them apart needs a second check, as load_settings() makes with QFileInfo::exists().
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// `depth` arrays inside each other, the innermost empty.
QByteArray nested_arrays(int depth) {
    // A depth of 3 gives "[[[]]]". The depth tests add their own outer levels around this, so they
    // subtract those from MAX_JSON_DEPTH.
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

// The files in the configuration folder, pipes and links included.
QStringList config_files() {
    // QDir::System is what brings pipes and dangling links into the list on Unix; without it
    // init() would leave them behind for the next test. Sorting by name gives a fixed order, so
    // the result can be compared with a literal list, "settings.json" before
    // "settings.json.unlesbar-...".
    return QDir(CONFIG_DIR()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// What stands in for one of the program's files.
enum class Intruder { Pipe, LinkToDevice };

// Why this system cannot place `intruder`; empty where it can.
QString intruder_missing_reason(Intruder intruder) {
    if (intruder == Intruder::Pipe) {
        return test::system::fifos_missing_reason();
    }
    return test::system::endless_device_missing_reason();
}

// Both kinds punish code that simply opens and reads: a pipe without a writer blocks the open, and
// an endless device never reaches its end. A test that hangs here therefore points to a missing
// check of the file's type.
void place_intruder(const QString& path, Intruder intruder) {
    if (intruder == Intruder::Pipe) {
        QVERIFY(test::system::make_fifo(path));
    } else {
        QVERIFY(test::system::make_symbolic_link(test::system::endless_device(), path));
    }
}

// Text keeps the order of the keys in the comparison and lets QCOMPARE print both sides when they
// differ. Whole numbers held as signed and as unsigned dump alike, so 4 from the parser equals 4
// from an int.
QString dump(const Json& document) {
    return to_qstring(document.dump());
}

// Takes the write permission from a folder until the end of the scope.
class ReadOnlyFolder {
public:
    // Read and execute stay, so the folder can still be entered and its files read. What fails is
    // making, renaming or removing an entry in it, which is the step a save needs.
    explicit ReadOnlyFolder(const QString& path) : path_(path) {
        QFile::setPermissions(path_, QFile::ReadOwner | QFile::ExeOwner);
    }
    // Runs on an early return from QSKIP or a failed check as well. If the folder stayed
    // protected, init() could not remove the files before the next test. The owner's full rights
    // are set outright; the permissions found earlier are not recorded.
    ~ReadOnlyFolder() {
        QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

private:
    QString path_;
};

// A folder below the root of the file tree, "/srv/..." on Unix and "C:/srv/..." on Windows,
// which is absolute as it stands.
QString at_root(const QString& path) {
    // QDir::rootPath() ends in a slash, so the path is given without one in front: "srv/x" becomes
    // "/srv/x" on Unix.
    return QDir::rootPath() + path;
}

// The folder as the history stores it, as a JSON string.
QByteArray stored_json(const QString& folder) {
    // On Windows the native separators are backslashes, which JSON writes doubled. Letting dump()
    // do the quoting gives the right bytes on either system, quotes included.
    return QByteArray::fromStdString(Json(to_utf8(QDir::toNativeSeparators(folder))).dump());
}

// The moment is fixed so that the stored text can be written out in a test. Day, month and minute
// have one digit each and thereby show the padding: "06.04.2026 14:05". The names bring umlauts
// and "ß" into the file.
Json first_entry() {
    return history_entry(QDateTime(QDate(2026, 4, 6), QTime(14, 5)),
                         at_root("srv/gottesdienste/260406Mo Ostermontag"),
                         {"01 Predigt.mp3", "02 Lied für Groß und Klein.mp3"});
}

// A run in which every file failed.
Json second_entry() {
    // Only the count of failures is named in the last argument; the other counts are left at their
    // defaults, which the expected text in history_grows_with_each_append() shows as 0.
    return history_entry(QDateTime(QDate(2026, 12, 24), QTime(9, 0)), at_root("tmp/Jürgen"), {},
                         {.failed = 2});
}

// Run 12 lies in srv/laeufe/12 below the root. As the number is part of the path, the archive test
// can tell from the folders alone whether a run is lost, doubled or out of order.
QString run_folder(qsizetype run) {
    return at_root(QString("srv/laeufe/%1").arg(run));
}

// Runs as another program may have written them: compact, with names that hold what a
// scan for the ends of the entries must step over. "@" stands for the run's number.
QByteArray compact_run_template() {
    // The names contain quotes, brackets, commas, braces and a backslash inside JSON strings. A
    // scan that counted brackets without following strings and escapes would cut an entry at the
    // wrong place.
    QStringList names;
    for (int i = 1; i <= 8; ++i) {
        names << QString("%1 \"Lied\" [@], {Teil} \\ Ende.mp3").arg(i);
    }
    // run_folder() takes a number, so -1 serves as the mark that is then exchanged for "@". The
    // date is stored with dots and the names hold no hyphen, so "-1" occurs in the folder alone.
    const QDateTime finished(QDate(2026, 1, 1), QTime(10, 0));
    return QByteArray::fromStdString(history_entry(finished, run_folder(-1), names).dump())
        .replace("-1", "@");
}

// Writes a history of compact runs exactly `size` bytes long, the last run padded with a
// name of its own to fill it; answers the number of runs.
qsizetype write_history_of_size(qint64 size) {
    // The template is built once and only its marks are replaced for each run, which spares
    // building a Json document for each of the many entries of a file near the size limit.
    const QByteArray run_template = compact_run_template();
    const auto compact_run = [&run_template](qsizetype run) {
        return QByteArray(run_template).replace("@", QByteArray::number(run));
    };
    QByteArray bytes = "[";
    bytes.reserve(size);
    qsizetype runs = 0;
    // The loop stops while there is still room for the last run and its padding. A run holds its
    // number nine times, in eight names and the folder, so one more digit makes it nine bytes
    // longer. Nine bytes and the four for the closing bracket, comma and quotes stay below the 16
    // set aside, so the padding cannot become negative.
    for (QByteArray run = compact_run(0); bytes.size() + 2 * run.size() + 16 < size;
         run = compact_run(++runs)) {
        bytes += run + ',';
    }
    // After the loop `runs` is both the count of the runs written and the number of the next one.
    // The runs are thus numbered from 0 to `runs`, which is why the answer is one more.
    QByteArray last = compact_run(runs);
    // A comma and two quotes around the padding, as one more element of the run's list of
    // files; the counts and the closing "}" after it stay as they were.
    const qsizetype padding = size - bytes.size() - last.size() - 1 - 3;
    // Compact JSON has no blank after the comma, so this text marks the end of the list of files.
    // The insertion turns ...mp3"],"fehlgeschlagen" into ...mp3","xxx"],"fehlgeschlagen". The
    // single 1 subtracted in the padding is the "]" that closes the whole history.
    last.insert(last.lastIndexOf("],\"fehlgeschlagen\""), ",\"" + QByteArray(padding, 'x') + '"');
    bytes += last + ']';
    place(HISTORY_FILE(), Fixture::File, bytes);
    return runs + 1;
}

// Audio settings with the changes "key=value;key=value" applied to the defaults; a key
// "mix16" chooses the channels of a 16-channel multitrack.
converter::AudioSettings audio_with(const QString& changes) {
    // An empty string of changes yields the plain defaults, because SkipEmptyParts leaves nothing
    // to loop over. Several changes are applied from left to right.
    converter::AudioSettings audio;
    for (const QString& change : changes.split(';', Qt::SkipEmptyParts)) {
        // The key is what stands before the first "=", the value everything after it: "mix16=1+2"
        // gives "mix16" and "1+2". The two lists below must stay in the same order, since the
        // position of a name picks the field. A key has to be "mix16" or one of those names.
        const QString key = change.section('=', 0, 0);
        const QString value = change.section('=', 1);
        QString* fields[] = {&audio.output_format,   &audio.encoding_mode, &audio.bitrate,
                             &audio.vbr_quality,     &audio.sample_rate,   &audio.channels,
                             &audio.loudness_target, &audio.true_peak};
        const QStringList names{"output_format", "encoding_mode", "bitrate",         "vbr_quality",
                                "sample_rate",   "channels",      "loudness_target", "true_peak"};
        if (key == "mix16") {
            audio.channel_choices[16] = value;
        } else {
            *fields[names.indexOf(key)] = value;
        }
    }
    return audio;
}

} // namespace

// Makes the types known to Qt's meta-type system, through which addColumn() and QFETCH pass the
// values of a data row.
Q_DECLARE_METATYPE(wavrel::Json)
Q_DECLARE_METATYPE(Fixture)
Q_DECLARE_METATYPE(Intruder)

class TestConfig : public QObject {
    Q_OBJECT

private:
    // Made before anything asks for the configuration folder.
    test::TemporaryHome home_;

private slots:
    // Qt calls this once before the first test. The temporary home is a member and so is already
    // in place when initialize() runs.
    void initTestCase() { initialize(); }

    // Qt calls this before each test function and each data row, so no row sees the files of the
    // one before. Some rows put a folder at the path of the settings, which QFile::remove() cannot
    // take away; when a file lies there, the recursive removal finds no folder and does nothing.
    void init() {
        QDir(SETTINGS_FILE()).removeRecursively();
        // Names come from config_files(), so leftover pipes and links go as well. Removing a link
        // takes away the link and not the device it points to.
        for (const QString& name : config_files()) {
            QFile::remove(QDir(CONFIG_DIR()).filePath(name));
        }
    }

    void config_folder_lies_in_the_home_folder() {
        // Other tests write into this folder without making it first, so they rely on its existing
        // as soon as CONFIG_DIR() has answered. The same goes for the two file paths checked
        // below.
        const QString expected = home_.path() + '/' + test::system::config_folder_in_home();
        QCOMPARE(CONFIG_DIR(), expected);
        QVERIFY(QFileInfo(expected).isDir());
        QCOMPARE(SETTINGS_FILE(), expected + "/settings.json");
        QCOMPARE(HISTORY_FILE(), expected + "/history.json");
    }

    void config_folder_without_a_usable_home_fails_data() {
        QTest::addColumn<QString>("home");       // "<tmp>" stands for a fresh folder
        QTest::addColumn<QString>("dot_config"); // what lies at <home>/.config (AppData)
        QTest::addColumn<QString>("expected");   // the message's start, <tmp> replaced

        const QString no_home = "Kein Benutzerordner: Die Umgebungsvariable HOME ist nicht "
                                "gesetzt, leer oder nennt das Wurzelverzeichnis.";
        // The expected texts in the rows that use this end before the system's own reason, whose
        // wording differs between systems. The test therefore compares the start of the message
        // only.
        const QString config_folder = "<tmp>/" + test::system::config_folder_in_home();
        QTest::newRow(".config is a file")
            << "<tmp>"
            << "file"
            << "Der Konfigurationsordner " + config_folder + " konnte nicht angelegt werden: ";
        // A null string stands for an unset variable, while the "" of the next row becomes an
        // empty but non-null string and is really set. The test tells them apart with isNull().
        QTest::newRow("HOME unset") << QString() << "" << no_home;
        QTest::newRow("HOME empty") << ""
                                    << "" << no_home;
        QTest::newRow("HOME the root folder") << "/"
                                              << "" << no_home;
        QTest::newRow("HOME names nothing")
            << "<tmp>/fehlt"
            << ""
            << "Der Benutzerordner <tmp>/fehlt (Umgebungsvariable HOME) ist kein vorhandener "
               "Ordner.";
        // Here the folder exists and can be entered but takes no new files, so the message is
        // about writing and not about making the folder.
        QTest::newRow("configuration folder on a read-only disk")
            << "<tmp>"
            << "read-only"
            << "Der Konfigurationsordner " + config_folder + " ist nicht beschreibbar";
    }

    void config_folder_without_a_usable_home_fails() {
        QFETCH(QString, home);
        QFETCH(QString, dot_config);
        QFETCH(QString, expected);
        // Rows with nothing at .config depend on the home variable alone, so they are skipped
        // where the system does not go by it. The other rows run there too, because they put an
        // obstacle on the disk.
        if (const QString missing = test::system::home_variable_missing_reason();
            dot_config.isEmpty() && !missing.isEmpty()) {
            QSKIP(qPrintable(missing));
        }
        QTemporaryDir other_home;
        // The null string of the "HOME unset" row contains no "<tmp>" and passes through still
        // null, which the isNull() check below needs.
        home.replace("<tmp>", other_home.path());
        expected = QDir::toNativeSeparators(expected.replace("<tmp>", other_home.path()));
        // The first part of the relative path, such as ".config" on Unix. A plain file at that
        // place makes it impossible to create any folder below it.
        const QString first_folder = test::system::config_folder_in_home().section('/', 0, 0);
        // Declared outside the branches so that the small disk stays mounted until the function
        // under test has run. It is filled only in the row that needs it.
        std::optional<test::SmallDisk> disk;
        if (dot_config == "file") {
            place(other_home.filePath(first_folder), Fixture::File, "a file, not a folder");
        } else if (dot_config == "read-only") {
            // The order matters: the disk is mounted over the folder first, the configuration
            // folder is made on it, and only then is it made read-only. Made read-only earlier,
            // the disk would refuse mkpath(), and the test would stop before reaching the check it
            // is about.
            disk.emplace(other_home.path());
            if (!disk->mounted()) {
                QSKIP(qPrintable(disk->reason()));
            }
            QVERIFY(QDir().mkpath(other_home.filePath(test::system::config_folder_in_home())));
            QVERIFY(disk->make_read_only());
        }
        const auto [variable, value] = test::system::config_variable_for(home);
        // The true value is kept because the variable belongs to the whole process, and the later
        // tests run in the same process.
        const QByteArray real_value = qgetenv(variable);
        if (home.isNull()) {
            qunsetenv(variable);
        } else {
            qputenv(variable, QFile::encodeName(value));
        }
        const QString text = error_text([] { _get_config_dir(); });
        // Put back before the check, since a failed QVERIFY2 returns from the slot at once and
        // would leave the wrong home in force for the tests that follow.
        qputenv(variable, real_value);
        QVERIFY2(text.startsWith(expected), qPrintable(text));
    }

    void app_info_has_the_defaults() {
        // No config.json lies beside the test program.
        QCOMPARE(dump(APP_INFO()), dump(APP_DEFAULTS));
    }

    void config_json_overrides_the_identity_data() {
        QTest::addColumn<Fixture>("fixture");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<Json>("expected");

        QTest::newRow("absent") << Fixture::Absent << QByteArray() << APP_DEFAULTS;
        QTest::newRow("app_version only")
            << Fixture::File << QByteArray(R"({"app_version": "2.1.0"})")
            << with(APP_DEFAULTS, "/app_version", "2.1.0");
        // The file names its keys in another order than the defaults do. The expected document
        // keeps the order of the defaults, so an override changes a value in place.
        QTest::newRow("server, owner and repository")
            << Fixture::File
            << QByteArray("{\"repo_name\": \"r\", \"gitea_api_base\": "
                          "\"https://g.example/api/v1\", \"repo_owner\": \"o\"}")
            << Json{{"app_name", "wavrel Converter"},
                    {"app_version", WAVREL_PROJECT_VERSION},
                    {"repo_owner", "o"},
                    {"repo_name", "r"},
                    {"gitea_api_base", "https://g.example/api/v1"},
                    {"update_public_key", WAVREL_UPDATE_PUBLIC_KEY}};
        // Unknown keys are taken over in the order of the file, z before y, and without a check of
        // their type: the null inside the array stays.
        QTest::newRow("new keys appended, values as they stand")
            << Fixture::File << QByteArray(R"({"z": {"a": [1, null]}, "y": 5})")
            << with(with(APP_DEFAULTS, "/z", Json::parse(R"({"a": [1, null]})")), "/y", 5);
        // The type is checked field by field. The number and the null are passed over, yet the
        // valid repo_name from the same file still takes effect.
        QTest::newRow("identity field of another type ignored")
            << Fixture::File
            << QByteArray(R"({"app_version": 3, "app_name": null, "repo_name": "r"})")
            << with(APP_DEFAULTS, "/repo_name", "r");
        // A file that cannot be parsed counts for nothing as a whole; the version that stands
        // complete before the break is not used either.
        QTest::newRow("invalid JSON")
            << Fixture::File << QByteArray(R"({"app_version": "2.1.0",)") << APP_DEFAULTS;
        QTest::newRow("array") << Fixture::File << QByteArray(R"([{"app_version": "2.1.0"}])")
                               << APP_DEFAULTS;
        // The byte \xe4 followed by a quote is not a valid UTF-8 sequence. One bad byte in
        // app_name also discards the well-formed app_version beside it.
        QTest::newRow("not UTF-8")
            << Fixture::File << QByteArray("{\"app_version\": \"2.1.0\", \"app_name\": \"\xe4\"}")
            << APP_DEFAULTS;
        QTest::newRow("unreadable") << Fixture::Folder << QByteArray() << APP_DEFAULTS;
        // Such depth can exhaust the stack of a parser that calls itself once per level. The
        // required outcome is a quiet return to the defaults, the same as for other invalid
        // content.
        QTest::newRow("nested 60000 deep") << Fixture::File << nested_arrays(60000) << APP_DEFAULTS;
    }

    void config_json_overrides_the_identity() {
        QFETCH(Fixture, fixture);
        QFETCH(QByteArray, content);
        QFETCH(Json, expected);
        QTemporaryDir program_dir;
        place(program_dir.filePath("config.json"), fixture, content);

        Json info = APP_DEFAULTS;
        // The function changes the document it is given, so the test hands it a copy and leaves
        // the shared defaults as they are.
        _load_app_info(info, program_dir.path());
        QCOMPARE(dump(info), dump(expected));
    }

    void deep_merge_data() {
        QTest::addColumn<Json>("base");
        QTest::addColumn<Json>("overrides");
        QTest::addColumn<Json>("expected");

        // The rows are given as JSON text, which shows the order of the keys just as the
        // comparison of the dumps will see it.
        const auto row = [](const char* name, const char* base, const char* overrides,
                            const char* expected) {
            QTest::newRow(name) << Json::parse(base) << Json::parse(overrides)
                                << Json::parse(expected);
        };
        row("empty override", R"({"a": 1, "o": {"p": 2}})", "{}", R"({"a": 1, "o": {"p": 2}})");
        row("missing top-level key keeps default", R"({"a": 1, "b": 2})", R"({"b": 3})",
            R"({"a": 1, "b": 3})");
        // The override names only w, three levels down. Its neighbour z and the key v one level
        // higher survive, which shows that the merge descends into objects and does not replace
        // them.
        row("missing keys at depth two and three", R"({"x": {"y": {"z": 1, "w": 2}, "v": 3}})",
            R"({"x": {"y": {"w": 9}}})", R"({"x": {"y": {"z": 1, "w": 9}, "v": 3}})");
        // New keys go behind the existing ones of their own object: q follows p inside o, while n
        // and m follow c at the top. Their order is that of the override, n before m, and not
        // alphabetical.
        row("extra keys kept and appended at every depth", R"({"a": 1, "o": {"p": 1}, "c": 3})",
            R"({"n": 2, "o": {"q": 2}, "m": 1})",
            R"({"a": 1, "o": {"p": 1, "q": 2}, "c": 3, "n": 2, "m": 1})");
        row("existing keys keep their place", R"({"a": 1, "b": 2, "c": 3})", R"({"c": 0, "a": 9})",
            R"({"a": 9, "b": 2, "c": 0})");
        row("arrays replaced whole", R"({"l": [1, 2, 3]})", R"({"l": [4]})", R"({"l": [4]})");
        row("arrays of objects not merged", R"({"l": [{"a": 1}]})", R"({"l": [{"b": 2}]})",
            R"({"l": [{"b": 2}]})");
        row("text replaces an object", R"({"o": {"a": 1}, "k": 1})", R"({"o": "x"})",
            R"({"o": "x", "k": 1})");
        row("object replaces text", R"({"o": "x"})", R"({"o": {"a": 1}})", R"({"o": {"a": 1}})");
        // A null in the override is a value like any other and is stored; it does not remove the
        // key or bring the default back.
        row("number replaces text, null replaces number", R"({"s": "192", "n": 0})",
            R"({"s": 320, "n": null})", R"({"s": 320, "n": null})");
    }

    void deep_merge() {
        QFETCH(Json, base);
        QFETCH(Json, overrides);
        QFETCH(Json, expected);
        const Json base_before = base;
        const Json overrides_before = overrides;

        QCOMPARE(dump(_deep_merge(base, overrides)), dump(expected));
        // The merge answers with a new document. Callers pass shared defaults as the base, so a
        // change to either argument would spill over into later loads.
        QCOMPARE(dump(base), dump(base_before));
        QCOMPARE(dump(overrides), dump(overrides_before));
    }

    void load_settings_data() {
        QTest::addColumn<Fixture>("fixture");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<Json>("expected");

        QTest::newRow("absent") << Fixture::Absent << QByteArray() << SETTINGS_DEFAULTS;
        QTest::newRow("empty object") << Fixture::File << QByteArray("{}") << SETTINGS_DEFAULTS;
        QTest::newRow("only audio bitrate 320")
            << Fixture::File << QByteArray(R"({"audio": {"bitrate": "320"}})")
            << with(SETTINGS_DEFAULTS, "/audio/bitrate", "320");
        // The file names threads last, but in the result it keeps its first place from the
        // defaults with the new value 4. The keys unknown to the defaults, Taufe and
        // last_export_dir, are appended to their own objects.
        QTest::newRow("extra keys after the defaults")
            << Fixture::File
            << QByteArray(R"({"last_export_dir": "x", "export_paths": {"Taufe": "taufen"},
                              "threads": 4})")
            << with(with(with(SETTINGS_DEFAULTS, "/export_paths/Taufe", "taufen"), "/threads", 4),
                    "/last_export_dir", "x");
        // Loading does not check the type of single settings, so "audio" really arrives as text.
        // Code that reads a value has to cope with that, as threads_setting() does for its own
        // key.
        QTest::newRow("wrong type replaces the default")
            << Fixture::File << QByteArray(R"({"audio": "mp3"})")
            << with(SETTINGS_DEFAULTS, "/audio", "mp3");
        QTest::newRow("a folder in its place")
            << Fixture::Folder << QByteArray() << SETTINGS_DEFAULTS;
        // The outer object is one level, so MAX_JSON_DEPTH - 1 arrays inside it reach the limit
        // exactly. The rows for unusable settings use one array more and thereby cross it.
        QTest::newRow("nested as deep as allowed")
            << Fixture::File << "{\"x\": " + nested_arrays(MAX_JSON_DEPTH - 1) + "}"
            << with(SETTINGS_DEFAULTS, "/x", Json::parse(nested_arrays(MAX_JSON_DEPTH - 1)));
    }

    void load_settings() {
        QFETCH(Fixture, fixture);
        QFETCH(QByteArray, content);
        QFETCH(Json, expected);
        place(SETTINGS_FILE(), fixture, content);
        const QByteArray before = file_bytes(SETTINGS_FILE());

        // The text put in beforehand must be gone afterwards: load_settings() clears the notice
        // when there is nothing to tell, so a caller may use one variable for several loads.
        QString notice = "unverändert";
        Json settings = config::load_settings(&notice);
        QCOMPARE(dump(settings), dump(expected));
        QCOMPARE(notice, QString());
        QCOMPARE(file_bytes(SETTINGS_FILE()), before);
        // Loading must not create a file. The comparison of the bytes alone would not notice an
        // empty new one, because file_bytes() answers the same for empty and absent.
        QCOMPARE(QFileInfo::exists(SETTINGS_FILE()), fixture != Fixture::Absent);

        // The result is the caller's own: changing it reaches neither the defaults nor a
        // later load.
        settings["audio"] = Json::object();
        QCOMPARE(dump(DEFAULT_SETTINGS()), dump(SETTINGS_DEFAULTS));
        QCOMPARE(dump(config::load_settings()), dump(expected));
    }

    void unusable_settings_are_moved_aside_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("by_a_save"); // else by loading the settings

        // Each content is used twice, once for a load and once for a save. The oversized one is
        // valid JSON padded with blanks between the number and the closing brace, so only the
        // limit on size can refuse it. "\xfc" is an invalid byte in UTF-8.
        const QList<std::pair<const char*, QByteArray>> contents{
            {"array", R"([{"threads": 4}])"},
            {"number", "4"},
            {"null", "null"},
            {"invalid JSON", R"({"threads": 4)"},
            {"not UTF-8", "{\"metadata\": {\"artist\": \"J\xfcrgen\"}}"},
            {"nested one level too deep", "{\"x\": " + nested_arrays(MAX_JSON_DEPTH) + "}"},
            {"nested 60000 deep", nested_arrays(60000)},
            {"empty, as after a crash", ""},
            {"valid but larger than any file of ours",
             R"({"threads": 4)" + QByteArray(json_file::MAX_FILE_SIZE, ' ') + "}"},
        };
        for (const auto& [name, content] : contents) {
            QTest::addRow("%s, loaded", name) << content << false;
            QTest::addRow("%s, saved over", name) << content << true;
        }
    }

    // The file's bytes are kept beside it under a dated name, never written over; the
    // defaults (with the save's key) are used, and the notice says so exactly once.
    void unusable_settings_are_moved_aside() {
        QFETCH(QByteArray, content);
        QFETCH(bool, by_a_save);
        place(SETTINGS_FILE(), Fixture::File, content);

        QString notice;
        // A save reads the file first and so meets the unusable content as well. It has to move it
        // aside before writing, or the only copy of the user's settings would be lost.
        const Json settings = by_a_save ? save_settings({{"last_pick_dir", "/aufnahmen"}}, &notice)
                                        : config::load_settings(&notice);
        const Json expected =
            by_a_save ? with(SETTINGS_DEFAULTS, "/last_pick_dir", "/aufnahmen") : SETTINGS_DEFAULTS;
        QCOMPARE(dump(settings), dump(expected));
        const QStringList moved =
            QDir(CONFIG_DIR()).entryList({"settings.json.unlesbar-*"}, QDir::Files);
        QCOMPARE(moved.size(), 1);
        // The dated name ends in year, month, day and six digits of time, as in 2026-01-31-142500.
        QVERIFY2(QRegularExpression(R"(^settings\.json\.unlesbar-\d{4}-\d\d-\d\d-\d{6}$)")
                     .match(moved[0])
                     .hasMatch(),
                 qPrintable(moved[0]));
        const QString moved_to = QDir(CONFIG_DIR()).filePath(moved[0]);
        // Compared with == and not with QCOMPARE, so a failure does not try to print contents that
        // may be larger than the size limit.
        QVERIFY(file_bytes(moved_to) == content);
        QCOMPARE(notice, "Die Einstellungsdatei war unlesbar und wurde nach " +
                             QDir::toNativeSeparators(moved_to) +
                             " verschoben; es gelten die Standardeinstellungen.");
        // After a load only the moved file remains, since loading writes nothing. After a save the
        // new settings stand beside it. Either way no temporary file may be left over.
        QCOMPARE(config_files(),
                 by_a_save ? QStringList({"settings.json", moved[0]}) : QStringList{moved[0]});

        // With the bad file out of the way, the second load finds either no file or a valid one,
        // so it must give the same settings and clear the notice.
        QCOMPARE(dump(config::load_settings(&notice)), dump(expected));
        QCOMPARE(notice, QString());
    }

    // Loading never fails: a file that cannot even be moved aside stays as it is, the
    // defaults are used and the notice says why.
    void settings_that_cannot_be_moved_aside_are_told() {
        // Mounted over the configuration folder before the file is placed, because a mount hides
        // what lay there earlier. It becomes read-only only after the broken file is on it.
        test::SmallDisk disk(CONFIG_DIR());
        if (!disk.mounted()) {
            QSKIP(qPrintable(disk.reason()));
        }
        place(SETTINGS_FILE(), Fixture::File, "{kaputt");
        QVERIFY(disk.make_read_only());

        QString notice;
        QCOMPARE(dump(config::load_settings(&notice)), dump(SETTINGS_DEFAULTS));
        // Only the path and the closing sentence are compared. Between them stands the system's
        // reason for the failed move, which may be worded differently elsewhere.
        QVERIFY2(notice.contains(QDir::toNativeSeparators(SETTINGS_FILE())) &&
                     notice.endsWith(" Es gelten die Standardeinstellungen."),
                 qPrintable(notice));
        QCOMPARE(file_bytes(SETTINGS_FILE()), QByteArray("{kaputt"));
        QCOMPARE(config_files(), QStringList{"settings.json"});
    }

    // Each save reads the file as it is at that moment and sets only its own keys, so what
    // other programs saved before stays; the answer is the whole document as now stored.
    void saves_keep_each_others_keys() {
        place(SETTINGS_FILE(), Fixture::File,
              R"({"metadata": {"artist": "Chor", "genre": "Gospel"}, "eigener": 1})");
        // Two saves in a row touch different keys. The second one names only the cover inside
        // metadata, so artist and genre survive only if the save merges below the top level too.
        save_settings({{"last_export_dir", "/export/260406Mo Ostermontag"}});
        const Json answered =
            save_settings({{"metadata", {{"cover", "/bilder/cover.png"}}}, {"threads", 3}});
        const Json stored = Json::parse(R"({
          "metadata": {"artist": "Chor", "genre": "Gospel", "cover": "/bilder/cover.png"},
          "eigener": 1,
          "last_export_dir": "/export/260406Mo Ostermontag",
          "threads": 3
        })");
        // Only the keys from the file and from the two saves are stored, not the defaults. If the
        // file could not be parsed, value_or() supplies a null document and the comparison fails
        // with readable text.
        QCOMPARE(dump(parse_json(file_bytes(SETTINGS_FILE())).value_or(Json())), dump(stored));
        // The answer is more than the file holds: the defaults are merged in below the stored
        // keys, just as a load would give them.
        QCOMPARE(dump(answered), dump(_deep_merge(SETTINGS_DEFAULTS, stored)));
    }

    // A save that changes nothing leaves the file as it was, untouched since its last change;
    // one that changes a value writes it.
    void save_without_change_leaves_the_file_alone_data() {
        QTest::addColumn<Json>("changes");
        QTest::addColumn<bool>("written");
        QTest::newRow("same folder") << Json{{"last_export_dir", "/export/a"}} << false;
        QTest::newRow("same nested value") << Json{{"metadata", {{"artist", "Chor"}}}} << false;
        QTest::newRow("another folder") << Json{{"last_export_dir", "/export/b"}} << true;
        QTest::newRow("a new key") << Json{{"threads", 3}} << true;
    }

    void save_without_change_leaves_the_file_alone() {
        QFETCH(Json, changes);
        QFETCH(bool, written);
        place(SETTINGS_FILE(), Fixture::File,
              R"({"last_export_dir": "/export/a", "metadata": {"artist": "Chor"}})");
        // A file rewritten moments after it was made could carry almost the same time. Setting it
        // back by 30 days makes any write stand out clearly.
        const QDateTime long_ago = QDateTime::currentDateTime().addDays(-30);
        {
            // ReadWrite keeps the content, where WriteOnly would empty the file. The inner block
            // closes the file before save_settings() gets to it, so no handle is open during the
            // save.
            QFile file(SETTINGS_FILE());
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(long_ago, QFileDevice::FileModificationTime));
        }

        const Json answered = save_settings(changes);

        // The margin of a minute allows for file systems that round the times they store. It is
        // tiny against the 30 days, so it cannot hide a real write.
        const bool touched = QFileInfo(SETTINGS_FILE()).lastModified() > long_ago.addSecs(60);
        QCOMPARE(touched, written);
        const Json stored = parse_json(file_bytes(SETTINGS_FILE())).value_or(Json());
        // Merging the changes in once more must alter nothing, which means that the file already
        // contains them. This holds for the rows that wrote as well as for those that had nothing
        // to write.
        QCOMPARE(dump(_deep_merge(stored, changes)), dump(stored));
        QCOMPARE(dump(answered), dump(_deep_merge(SETTINGS_DEFAULTS, stored)));
    }

    void settings_changes_data() {
        QTest::addColumn<Json>("shown");
        QTest::addColumn<Json>("edited");
        QTest::addColumn<Json>("expected");

        // `shown` is the document as it was presented and `edited` what came back from the dialog.
        // The result must hold just the differences, so that a save does not write values the user
        // left alone.
        const auto row = [](const char* name, const char* shown, const char* edited,
                            const char* expected) {
            QTest::newRow(name) << Json::parse(shown) << Json::parse(edited)
                                << Json::parse(expected);
        };
        // The key x is missing from the edited document, yet that is no change. Keys the dialog
        // does not know are thus kept and not taken as deleted.
        row("nothing changed", R"({"threads": 2, "audio": {"bitrate": "192"}, "x": 1})",
            R"({"threads": 2, "audio": {"bitrate": "192"}})", "{}");
        row("one key deep inside", R"({"audio": {"bitrate": "192", "channels": "Mono"}})",
            R"({"audio": {"bitrate": "320", "channels": "Mono"}})",
            R"({"audio": {"bitrate": "320"}})");
        // The types are compared too: the number 5 and the text "5" differ, so the text is saved
        // and replaces the number of the wrong type.
        row("number shown as text", R"({"audio": {"vbr_quality": 5}})",
            R"({"audio": {"vbr_quality": "5"}})", R"({"audio": {"vbr_quality": "5"}})");
        row("key that was missing", R"({"audio": {}})", R"({"audio": {"bitrate": "192"}})",
            R"({"audio": {"bitrate": "192"}})");
        // There is no object to compare with, so the whole edited block counts as changed,
        // including values equal to the defaults.
        row("block that was no object", R"({"audio": "kaputt"})",
            R"({"audio": {"bitrate": "192"}})", R"({"audio": {"bitrate": "192"}})");
        // The parser keeps every whole number >= 0 as unsigned, the dialog makes an int.
        QTest::newRow("stored as unsigned, edited as int")
            << Json::parse(R"({"threads": 4})") << Json{{"threads", 4}} << Json::object();
    }

    void settings_changes() {
        QFETCH(Json, shown);
        QFETCH(Json, edited);
        QFETCH(Json, expected);
        QCOMPARE(dump(config::settings_changes(shown, edited)), dump(expected));
    }

    void saved_settings_have_the_written_form() {
        // Starts from the full defaults, so handing the document to save_settings() names each
        // default as a change. That is why the file below holds all of them, although a save
        // otherwise stores only the keys it is given.
        Json settings = config::load_settings();
        settings["metadata"]["artist"] = "Jürgen Groß";
        settings["export_paths"]["Taufe"] = "Taufen/Überblick";
        settings["last_export_dir"] = "gottesdienste/260406Mo Ostermontag";
        // The JSON library reads a braced list as an object when each element is a pair that
        // starts with a text, and as an array otherwise. This line therefore makes an object with
        // two members and the next one an array of five values.
        settings["leer"] = {{"objekt", Json::object()}, {"liste", Json::array()}};
        settings["zahlen"] = {1, -2, 0.5, nullptr, false};

        save_settings(settings);
        // Fixes the form byte for byte: two blanks per level, umlauts as plain UTF-8 and not as
        // escapes, empty containers on one line, and no line break after the last brace. The
        // literal has to start at the left margin, because blanks added here would become part of
        // the expected bytes.
        QCOMPARE(file_bytes(SETTINGS_FILE()), QByteArray(R"({
  "threads": 0,
  "appearance_mode": "Dark",
  "check_updates_on_start": true,
  "audio": {
    "output_format": "mp3",
    "bitrate": "192",
    "encoding_mode": "CBR",
    "vbr_quality": "2",
    "sample_rate": "Original",
    "channels": "Original",
    "loudness_target": "aus",
    "true_peak": "-1.5",
    "overwrite_existing": true
  },
  "metadata": {
    "artist": "Jürgen Groß",
    "cover": "",
    "auto_track_number": true,
    "auto_album_from_folder": true
  },
  "export_paths": {
    "Gottesdienst": "gottesdienste",
    "Hochzeit": "hochzeiten",
    "Weissagung": "weissagungen",
    "Jugend": "jugend",
    "Taufe": "Taufen/Überblick"
  },
  "last_export_dir": "gottesdienste/260406Mo Ostermontag",
  "leer": {
    "objekt": {},
    "liste": []
  },
  "zahlen": [
    1,
    -2,
    0.5,
    null,
    false
  ]
})"));
        // Reading the file back gives the same document in the same order, so nothing is lost
        // between the written form and the reader.
        QCOMPARE(dump(config::load_settings()), dump(settings));
    }

    void history_grows_with_each_append() {
        // An absent history is simply empty: nothing is moved aside.
        QCOMPARE(save_export_history(first_entry()), QStringList());
        QCOMPARE(file_bytes(HISTORY_FILE()), written_json(Json::array({first_entry()})));

        QCOMPARE(save_export_history(second_entry()), QStringList());
        // The literal shows the folders as on Unix. The two replacements below put in the form of
        // the running system, which matters on Windows with its drive and doubled backslashes.
        QCOMPARE(file_bytes(HISTORY_FILE()),
                 QByteArray(R"([
  {
    "datum": "06.04.2026 14:05",
    "ordner": "/srv/gottesdienste/260406Mo Ostermontag",
    "dateien": [
      "01 Predigt.mp3",
      "02 Lied für Groß und Klein.mp3"
    ],
    "fehlgeschlagen": 0,
    "abgebrochen": 0,
    "übersprungen": 0
  },
  {
    "datum": "24.12.2026 09:00",
    "ordner": "/tmp/Jürgen",
    "dateien": [],
    "fehlgeschlagen": 2,
    "abgebrochen": 0,
    "übersprungen": 0
  }
])")
                     .replace("\"/srv/gottesdienste/260406Mo Ostermontag\"",
                              stored_json(at_root("srv/gottesdienste/260406Mo Ostermontag")))
                     .replace("\"/tmp/Jürgen\"", stored_json(at_root("tmp/Jürgen"))));
    }

    // An entry's folder is stored absolute, so that the history view finds it from any
    // working folder.
    void history_entries_hold_absolute_folders_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("stored");

        const QDir work = QDir::current();
        QTest::newRow("relative export base")
            << "gottesdienste/260406Mo Ostermontag"
            << work.filePath("gottesdienste/260406Mo Ostermontag");
        // The path is tidied as well as made absolute: "." disappears and "hochzeiten/.." cancels
        // out, leaving the jugend folder directly below the working folder.
        QTest::newRow("dots") << "./hochzeiten/../jugend/260406Mo"
                              << work.filePath("jugend/260406Mo");
        // A path that is already absolute keeps its root, but the doubled slash and the one at the
        // end are dropped.
        QTest::newRow("absolute") << at_root("srv/export//jugend/") << at_root("srv/export/jugend");
    }

    void history_entries_hold_absolute_folders() {
        QFETCH(QString, folder);
        QFETCH(QString, stored);
        const Json entry = history_entry(QDateTime::currentDateTime(), folder, {"a.mp3"});
        QCOMPARE(json_text(entry, "ordner", {}), QDir::toNativeSeparators(stored));
    }

    // The bytes already in the history stay as they are, in whatever form another program
    // or an older version wrote them; the entry follows in the written form and every
    // entry reads back.
    void append_keeps_the_bytes_before_it_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("kept"); // the start of the new file, before the entry
        QTest::addColumn<int>("entries");

        // The array of the history and the entry's own object take two levels, so MAX_JSON_DEPTH -
        // 2 arrays bring the entry exactly to the limit. Appending must still accept what the
        // reader accepts.
        const QByteArray deepest = "{\"x\": " + nested_arrays(MAX_JSON_DEPTH - 2) + "}";
        // {"ordner": "a],[{\"}\\", "dateien": ["]\"", "{,"]}, a normal literal for moc's sake
        const QByteArray tricky =
            "{\"ordner\": \"a],[{\\\"}\\\\\", \"dateien\": [\"]\\\"\", \"{,\"]}";
        QTest::newRow("empty") << QByteArray("[]") << QByteArray("[\n") << 1;
        // The blank before the opening bracket stays, while the white space inside the empty array
        // and after its end goes. No comma may follow the bracket, as there is no earlier entry to
        // separate.
        QTest::newRow("empty, blanks around")
            << QByteArray(" [ \r\n ]\n") << QByteArray(" [\n") << 1;
        QTest::newRow("compact") << QByteArray(R"([{"datum":"1"},{"datum":"2"}])")
                                 << QByteArray("[{\"datum\":\"1\"},{\"datum\":\"2\"},\n") << 3;
        // The comma goes directly behind the last entry, before the line break that used to stand
        // there. The break after the old closing bracket is not kept.
        QTest::newRow("line break at the end") << QByteArray("[\n  {\"datum\": \"1\"}\n]\n")
                                               << QByteArray("[\n  {\"datum\": \"1\"},\n") << 2;
        // The strings contain brackets, commas, escaped quotes and an escaped backslash right
        // before the closing quote. The end of the array can be found correctly only by following
        // where strings begin and end.
        QTest::newRow("brackets, commas and quotes in names") << "[" + tricky + "]"
                                                              << "[" + tricky + ",\n"
                                                              << 2;
        QTest::newRow("nested as deep as the reader reads") << "[" + deepest + "]"
                                                            << "[" + deepest + ",\n"
                                                            << 2;
    }

    void append_keeps_the_bytes_before_it() {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, kept);
        QFETCH(int, entries);
        place(HISTORY_FILE(), Fixture::File, content);

        QCOMPARE(save_export_history(second_entry()), QStringList());
        // The written form of a history of the new entry alone, from its first element on.
        const QByteArray appended = written_json(Json::array({second_entry()})).mid(2);
        // mid(2) cuts off the "[" and the line break of the written form, because the kept part
        // already supplies the start of the array. For "[]" the two pieces join to exactly what a
        // fresh history would look like.
        QCOMPARE(file_bytes(HISTORY_FILE()), kept + appended);
        const History history = read_history();
        QCOMPARE(history.problem, QString());
        QCOMPARE(history.records.size(), entries);
        QCOMPARE(history.records.last().folder, QDir::toNativeSeparators(at_root("tmp/Jürgen")));
        QCOMPARE(config_files(), QStringList{"history.json"});
    }

    // At the size limit the oldest entries go, with their bytes as they were, to an archive
    // beside the history. Both files stay readable and together hold every entry in order,
    // the new one last; the next run appends again without archiving.
    void history_at_the_size_limit_is_archived() {
        // Ten bytes below the limit, the old file is still readable but has no room for another
        // entry, so this append has to archive.
        const qint64 size = json_file::MAX_FILE_SIZE - 10;
        const qsizetype runs = write_history_of_size(size);
        QCOMPARE(QFileInfo(HISTORY_FILE()).size(), size);
        const QByteArray before = file_bytes(HISTORY_FILE());

        const QStringList notes = save_export_history(second_entry());
        const QStringList archives = QDir(CONFIG_DIR()).entryList({"history.json.archiv-*"});
        QCOMPARE(archives.size(), 1);
        QVERIFY2(QRegularExpression(R"(^history\.json\.archiv-\d{4}-\d\d-\d\d-\d{6}$)")
                     .match(archives[0])
                     .hasMatch(),
                 qPrintable(archives[0]));
        const QString archive = QDir(CONFIG_DIR()).filePath(archives[0]);
        QCOMPARE(notes, QStringList{"Die ältesten Einträge des Verlaufs wurden nach " +
                                    QDir::toNativeSeparators(archive) +
                                    " verschoben, damit er unter der Höchstgröße von 64 MB "
                                    "bleibt und lesbar ist."});
        // The history shrinks well below the limit and not just by one entry. Otherwise the next
        // runs would each have to archive again.
        QVERIFY(QFileInfo(HISTORY_FILE()).size() <= history_file::KEPT_AFTER_ARCHIVING);
        // Apart from its last two bytes, which close the array, the archive must equal the
        // beginning of the old file. This proves that the entries were cut out as bytes and not
        // parsed and written anew.
        QVERIFY(before.startsWith(file_bytes(archive).chopped(2)));

        const History history = read_history();
        QCOMPARE(history.problem, QString());
        const json_file::ReadResult archived = json_file::read(archive);
        QVERIFY(archived.found == json_file::Found::Document && archived.document.is_array());
        QStringList folders;
        // The folders of the archive are collected first and those of the remaining history after
        // them. Comparing the joined list with the runs from 0 upwards reveals a lost, doubled or
        // swapped entry at the cut.
        for (const Json& entry : archived.document) {
            folders << json_text(entry, "ordner", {});
        }
        for (const HistoryRecord& record : history.records) {
            folders << record.folder;
        }
        QStringList expected;
        for (qsizetype n = 0; n < runs; ++n) {
            expected << QDir::toNativeSeparators(run_folder(n));
        }
        expected << QDir::toNativeSeparators(at_root("tmp/Jürgen"));
        QCOMPARE(folders, expected);

        // The room gained by archiving is enough for the next entry: there is no notice, and the
        // list of archives is the same as before.
        QCOMPARE(save_export_history(first_entry()), QStringList());
        QCOMPARE(QDir(CONFIG_DIR()).entryList({"history.json.archiv-*"}), archives);
    }

    void unusable_history_is_replaced_data() {
        QTest::addColumn<Fixture>("fixture");
        QTest::addColumn<QByteArray>("content");

        QTest::newRow("object") << Fixture::File << QByteArray(R"({"datum": "01.01.2026 00:00"})");
        QTest::newRow("invalid JSON") << Fixture::File << QByteArray(R"([{"datum": )");
        QTest::newRow("not UTF-8") << Fixture::File << QByteArray("[\"\xff\"]");
        QTest::newRow("null") << Fixture::File << QByteArray("null");
        QTest::newRow("empty, as after a crash") << Fixture::File << QByteArray();
        QTest::newRow("nested 60000 deep") << Fixture::File << nested_arrays(60000);
        // The brackets enclose MAX_FILE_SIZE blanks, which makes a valid empty array two bytes
        // over the limit. Only the size can be the ground for moving it aside.
        QTest::newRow("valid but larger than any file of ours")
            << Fixture::File << "[" + QByteArray(json_file::MAX_FILE_SIZE, ' ') + "]";
        // Array, object and MAX_JSON_DEPTH - 1 inner arrays add up to one level over the limit. An
        // append that looked only at the end of the file would miss this and leave a history that
        // cannot be read.
        QTest::newRow("an entry nested one level too deep")
            << Fixture::File << "[{\"x\": " + nested_arrays(MAX_JSON_DEPTH - 1) + "}]";
        // The text starts and ends like a valid history, so checking the first and last bracket is
        // not enough to detect it.
        QTest::newRow("something after the array") << Fixture::File << QByteArray("[] []");
    }

    // The unusable file is moved aside under a dated name beside it, bytes unchanged, and
    // a new history begins; the summary's line says where it went.
    void unusable_history_is_replaced() {
        QFETCH(Fixture, fixture);
        QFETCH(QByteArray, content);
        place(HISTORY_FILE(), fixture, content);

        const QStringList notes = save_export_history(first_entry());
        // The new history must look exactly as if no file had been there, with the entry as its
        // only element.
        QCOMPARE(file_bytes(HISTORY_FILE()), written_json(Json::array({first_entry()})));
        const QStringList moved = QDir(CONFIG_DIR()).entryList({"history.json.unlesbar-*"});
        QCOMPARE(moved.size(), 1);
        const QString name = moved[0];
        QVERIFY2(QRegularExpression(R"(^history\.json\.unlesbar-\d{4}-\d\d-\d\d-\d{6}$)")
                     .match(name)
                     .hasMatch(),
                 qPrintable(name));
        const QString moved_to = QDir(CONFIG_DIR()).filePath(name);
        QVERIFY(file_bytes(moved_to) == content);
        QCOMPARE(config_files(), QStringList({"history.json", name}));
        QCOMPARE(notes, QStringList{"Der bisherige Verlauf war unlesbar und wurde nach " +
                                    QDir::toNativeSeparators(moved_to) +
                                    " verschoben; ein neuer Verlauf wurde begonnen."});

        // A second damaged history within the same second keeps the first one's file.
        place(HISTORY_FILE(), Fixture::File, "kaputt");
        QVERIFY(!save_export_history(first_entry()).isEmpty());
        QStringList moved_again = QDir(CONFIG_DIR()).entryList({"history.json.unlesbar-*"});
        QCOMPARE(moved_again.size(), 2);
        QVERIFY(file_bytes(moved_to) == content);
        // The name given to the second file is not prescribed, so the first one is taken out of
        // the list and whatever remains must hold the second content.
        QVERIFY(moved_again.removeOne(name));
        QCOMPARE(file_bytes(QDir(CONFIG_DIR()).filePath(moved_again[0])), QByteArray("kaputt"));
    }

    // A pipe or a device at a file's place is never opened for reading and never replaced:
    // settings and config.json fall back to their defaults, the history entry is refused.
    void files_that_are_not_regular_are_left_alone_data() {
        QTest::addColumn<Intruder>("intruder");
        QTest::addColumn<QString>("file");

        for (const auto& [intruder, kind] :
             {std::pair{Intruder::Pipe, "pipe"}, std::pair{Intruder::LinkToDevice, "device"}}) {
            // Yields six rows, each of the two kinds at each of the three files, with names such
            // as "pipe as settings.json".
            for (const char* file : {"settings.json", "history.json", "config.json"}) {
                QTest::addRow("%s as %s", kind, file) << intruder << QString(file);
            }
        }
    }

    void files_that_are_not_regular_are_left_alone() {
        QFETCH(Intruder, intruder);
        QFETCH(QString, file);
        if (const QString missing = intruder_missing_reason(intruder); !missing.isEmpty()) {
            QSKIP(qPrintable(missing));
        }
        const QString path = QDir(CONFIG_DIR()).filePath(file);
        place_intruder(path, intruder);
        const QFileInfo before(path);

        // Reading and saving are treated differently: a load can do without the file and answers
        // with the defaults, but a save must report the refusal, or the user would believe the
        // settings were stored.
        if (file == "settings.json") {
            QCOMPARE(dump(config::load_settings()), dump(SETTINGS_DEFAULTS));
            const QString text = error_text([] { save_settings(SETTINGS_DEFAULTS); });
            QVERIFY2(text.startsWith("Die Datei " + path +
                                     " konnte nicht gespeichert werden: "
                                     "Dort liegt keine gewöhnliche Datei"),
                     qPrintable(text));
        } else if (file == "history.json") {
            const QString text = error_text([] { save_export_history(first_entry()); });
            QVERIFY2(text.startsWith("Die Datei " + path +
                                     " konnte nicht gespeichert werden: "
                                     "Dort liegt keine gewöhnliche Datei"),
                     qPrintable(text));
        } else {
            Json info = APP_DEFAULTS;
            // The folder to look in is an argument, so the configuration folder can play the
            // program's folder here. That lets init() and config_files() cover config.json too.
            _load_app_info(info, CONFIG_DIR());
            QCOMPARE(dump(info), dump(APP_DEFAULTS));
        }
        const QFileInfo after(path);
        QCOMPARE(after.isSymLink(), before.isSymLink());
        // isFile() follows links and is true for regular files alone, so a save that had put its
        // own file here would be noticed. The list checked next shows that the entry is still
        // there and that nothing lies beside it.
        QCOMPARE(after.isFile(), false);
        QCOMPARE(config_files(), QStringList{file});
    }

    void failed_save_keeps_the_previous_file_data() {
        QTest::addColumn<bool>("history");
        QTest::addColumn<bool>("read_only_folder");
        QTest::addColumn<int>("reason"); // the errno whose text the message ends with

        // The full disk is imitated by a limit on the size of files, so the system's reason is
        // EFBIG and not ENOSPC. The tests on a really full disk expect ENOSPC.
        QTest::newRow("settings, disk full") << false << false << EFBIG;
        QTest::newRow("history, disk full") << true << false << EFBIG;
        QTest::newRow("settings, read-only folder") << false << true << EACCES;
        QTest::newRow("history, read-only folder") << true << true << EACCES;
    }

    void failed_save_keeps_the_previous_file() {
        QFETCH(bool, history);
        QFETCH(bool, read_only_folder);
        QFETCH(int, reason);
        // Taking away the write permission does not stop everyone; on Unix, for one, root can
        // write regardless. Where the protection has no effect, the save would succeed and the row
        // would prove nothing.
        if (const QString missing = test::system::write_protection_missing_reason();
            read_only_folder && !missing.isEmpty()) {
            QSKIP(qPrintable(missing));
        }
        const QString path = history ? HISTORY_FILE() : SETTINGS_FILE();
        // The two functions return different types, so both branches are cast to void to fit one
        // conditional expression. A history entry also serves as a settings document here, since a
        // save accepts keys it does not know.
        const auto save = [history](const Json& document) {
            history ? void(save_export_history(document)) : void(save_settings(document));
        };
        save(first_entry());
        const QByteArray previous = file_bytes(path);
        // Larger than any buffer, so the failure comes in the middle of the write.
        Json big = first_entry();
        // Each name has at least 11 characters, so the list exceeds 220,000 bytes, far beyond the
        // 1000 bytes that the size limit allows above the previous file.
        for (int i = 0; i < 20000; ++i) {
            big["dateien"].push_back("Datei " + std::to_string(i) + ".mp3");
        }

        QString text;
        {
            // Limit and write protection live in this inner block and are lifted at its end,
            // before the files are checked. A failing check therefore cannot leave them in force
            // for later tests.
            std::optional<test::system::FileSizeLimit> disk_full;
            std::optional<ReadOnlyFolder> read_only;
            if (read_only_folder) {
                read_only.emplace(CONFIG_DIR());
            } else if (disk_full.emplace(previous.size() + 1000); !disk_full->reason().isEmpty()) {
                QSKIP(qPrintable(disk_full->reason()));
            }
            text = error_text([&] { save(big); });
        }
        QCOMPARE(text, "Die Datei " + QDir::toNativeSeparators(path) +
                           " konnte nicht gespeichert werden: " + system_reason(reason));
        QCOMPARE(file_bytes(path), previous);
        // The old file must be the only one left: a save that gives up halfway has to remove the
        // temporary file it began.
        QCOMPARE(QDir(CONFIG_DIR()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QFileInfo(path).fileName()});
    }

    // A real full file system: a document smaller than any write buffer used to fail only
    // in the commit, after which the rename put an empty file in the old one's place.
    void full_disk_keeps_the_previous_file_data() {
        QTest::addColumn<bool>("history");
        QTest::addColumn<int>("names");   // file names in the saved entry: its size
        QTest::addColumn<qint64>("room"); // bytes left free on the full disk

        QTest::newRow("settings, small document") << false << 2 << qint64(4096);
        QTest::newRow("settings, large document") << false << 5000 << qint64(4096);
        QTest::newRow("history, small document") << true << 2 << qint64(4096);
        QTest::newRow("history, large document") << true << 5000 << qint64(4096);
        QTest::newRow("settings, not a byte free") << false << 2 << qint64(0);
        QTest::newRow("history, not a byte free") << true << 2 << qint64(0);
    }

    void full_disk_keeps_the_previous_file() {
        QFETCH(bool, history);
        QFETCH(int, names);
        QFETCH(qint64, room);
        // Mounted before the first save, so that the previous file and the new one both belong to
        // the disk that is about to fill up.
        test::SmallDisk disk(CONFIG_DIR());
        if (!disk.mounted()) {
            QSKIP(qPrintable(disk.reason()));
        }
        const QString path = history ? HISTORY_FILE() : SETTINGS_FILE();
        const auto save = [history](const Json& document) {
            history ? void(save_export_history(document)) : void(save_settings(document));
        };
        save(first_entry());
        const QByteArray previous = file_bytes(path);
        // Built from another entry than the first save, so the content differs. With equal
        // settings save_settings() would leave the file alone and never meet the full disk.
        Json entry = second_entry();
        for (int i = 0; i < names; ++i) {
            entry["dateien"].push_back("Datei " + std::to_string(i) + ".mp3");
        }
        // Filled only after the first save; done earlier, there would be no previous file to
        // protect. The filler stays and therefore appears in the list of files at the end.
        disk.fill("filler", room);

        const QString text = error_text([&] { save(entry); });
        QCOMPARE(text, "Die Datei " + QDir::toNativeSeparators(path) +
                           " konnte nicht gespeichert werden: " + system_reason(ENOSPC));
        QCOMPARE(file_bytes(path), previous);
        QCOMPARE(config_files(), QStringList({"filler", QFileInfo(path).fileName()}));
    }

    void threads_setting_data() {
        QTest::addColumn<Json>("settings");
        QTest::addColumn<int>("expected");

        // Anything but a whole number from 0 up to the largest int must give 0, the same value as
        // the default. A damaged settings file can thus not lead to an odd number of threads.
        const auto row = [](const char* name, const char* settings, int expected) {
            QTest::newRow(name) << Json::parse(settings) << expected;
        };
        row("defaults", R"({"threads": 0})", 0);
        row("four", R"({"threads": 4})", 4);
        row("largest int", R"({"threads": 2147483647})", 2147483647);
        row("missing", "{}", 0);
        row("text", R"({"threads": "4"})", 0);
        row("negative", R"({"threads": -1})", 0);
        // A fraction is refused and not cut to 2, and the boolean in the next row does not count
        // as 1, although a plain conversion to int would accept both.
        row("fraction", R"({"threads": 2.5})", 0);
        row("boolean", R"({"threads": true})", 0);
        // One more than the largest int. Cut to 32 bits it would turn into -2147483648, so the
        // range has to be checked before the number is narrowed.
        row("beyond int", R"({"threads": 2147483648})", 0);
        row("far below int", R"({"threads": -9999999999})", 0);
        row("not an object", "[4]", 0);
    }

    void threads_setting() {
        QFETCH(Json, settings);
        QFETCH(int, expected);
        QCOMPARE(config::threads_setting(settings), expected);
    }

    // The build passes its choice as a macro with a value, and is_standalone() has to agree with
    // the value this test was compiled with.
    void build_option_chooses_the_mode() { QCOMPARE(is_standalone(), bool(WAVREL_STANDALONE)); }
    // The first setting that differs is named in plain German; what does not shape the output
    // (a bitrate for FLAC) and what an older record does not know are no difference.
    void output_settings_difference_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("now");
        QTest::addColumn<int>("mixed_channels");
        QTest::addColumn<QString>("difference");
        QTest::newRow("same") << ""
                              << "" << 0 << "";
        // The recorded value comes first and the one now wanted after "statt": the file was made
        // with the loudness off, and the settings now ask for -16 LUFS.
        QTest::newRow("loudness turned on")
            << ""
            << "loudness_target=-16" << 0 << "Lautheit aus statt -16 LUFS";
        // Both bitrate and loudness differ, but a single difference is reported, and the bitrate
        // comes before the loudness in that order.
        QTest::newRow("bitrate named before loudness")
            << "bitrate=192"
            << "bitrate=128;loudness_target=-16" << 0 << "Bitrate 192 kbit/s statt 128 kbit/s";
        // When the mode itself changes, the two numbers are not alike in kind, so the message
        // speaks of quality and gives each side in its own terms: 192 kbit/s against VBR 2.
        QTest::newRow("constant bitrate to quality")
            << ""
            << "encoding_mode=VBR;vbr_quality=2" << 0 << "Qualität 192 kbit/s statt VBR 2";
        QTest::newRow("bitrate of a lossless format")
            << "output_format=flac"
            << "output_format=flac;bitrate=320" << 0 << "";
        QTest::newRow("sample rate")
            << ""
            << "sample_rate=44100" << 0 << "Abtastrate Original statt 44100 Hz";
        QTest::newRow("channels") << ""
                                  << "channels=Mono" << 0 << "Kanäle Original statt Mono";
        // The choice "1+2" is stored for 16 channels and matters because 16 is also the count
        // passed on. The next row passes 0, so the same choice has no bearing on the output and is
        // no difference.
        QTest::newRow("channels of a multitrack") << ""
                                                  << "mix16=1+2" << 16 << "Kanäle alle statt 1+2";
        QTest::newRow("channel choice of another count") << ""
                                                         << "mix16=1+2" << 0 << "";
        // The setting is stored with a point, "-1.5", but shown with a decimal comma as German
        // text requires.
        QTest::newRow("true peak") << ""
                                   << "true_peak=-1" << 0 << "Spitzenpegel -1,5 dBTP statt -1 dBTP";
    }

    void output_settings_difference() {
        QFETCH(QString, before);
        QFETCH(QString, now);
        QFETCH(int, mixed_channels);
        QFETCH(QString, difference);
        const Json made = output_settings::made_with(audio_with(before), mixed_channels);
        QCOMPARE(output_settings::first_difference(
                     made, output_settings::made_with(audio_with(now), mixed_channels)),
                 difference);
        // A record of a version that knew only the format: nothing else can be told apart.
        const Json made_now = output_settings::made_with(audio_with(now), mixed_channels);
        // The older record is imitated by keeping the format alone, taken from the present
        // settings. The keys it lacks must count as unknown and not as different.
        QCOMPARE(output_settings::first_difference(
                     Json{{"output_format", made_now["output_format"]}}, made_now),
                 QString());
    }

    // A record counts only for the file it was made for: a file written over by other means
    // since, or never written by a run, is unknown. The oldest records give way at the limit.
    void output_settings_belong_to_their_file() {
        QTemporaryDir folder;
        const QString output = folder.filePath("Predigt.mp3");
        const QString other = folder.filePath("Eingang.mp3");
        place(output, Fixture::File, "von einem Lauf");
        place(other, Fixture::File, "von Hand");
        const Json made = output_settings::made_with(audio_with("loudness_target=-16"));
        // Remembered only after the file has been written, because a record is tied to the file as
        // it lies on the disk.
        output_settings::remember({{output, made}});
        std::optional<Json> found =
            output_settings::recorded(output_settings::read_records(), output);
        QVERIFY(found);
        QCOMPARE(output_settings::first_difference(*found, made), QString());
        // This file exists too, but no run reported it, so its settings must stay unknown and not
        // be taken from the neighbour.
        QVERIFY(!output_settings::recorded(output_settings::read_records(), other));

        // The new content is longer, 25 bytes against 14, so the change can be seen from the size
        // even if both writes fall within the same moment.
        place(output, Fixture::File, "von Hand ersetzt, länger");
        QVERIFY(!output_settings::recorded(output_settings::read_records(), output));

        QList<output_settings::Written> many;
        for (int i = 0; i < output_settings::MAX_RECORDS; ++i) {
            many.append({folder.filePath(QString("%1.mp3").arg(i)), made});
        }
        // Remembered before the large batch, this record is older than all of that batch. The
        // batch alone fills the limit, so the record must go while the batch's last one stays.
        output_settings::remember({{other, made}});
        output_settings::remember(many);
        const Json records = output_settings::read_records();
        QCOMPARE(records.size(), size_t(output_settings::MAX_RECORDS));
        QVERIFY(!records.contains(to_utf8(other)));
        QVERIFY(records.contains(to_utf8(many.last().path)));
    }
};

// The tests need no windows, so this main function sets up a core application without a graphical
// one. The included moc file is needed because the class with Q_OBJECT is defined in a source file
// and not in a header.
QTEST_GUILESS_MAIN(TestConfig)
#include "test_config.moc"
