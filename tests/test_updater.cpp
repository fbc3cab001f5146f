/*
 * Drives the updater against a local HTTPS server with throwaway signing keys, from reading the
 * release list to recovery after a kill. Many tests lay out a program folder with prepare(), offer
 * a signed archive with publish() and run the update with attempt(), then compare the reports, the
 * files on disk and what the update left behind. Keys and servers are made once in initTestCase()
 * and shared. The updater's blocking calls run off the main thread, on which the server answers.
 * The same executable also serves as the child process that killed_update starts.
 */
#include "https_test_server.h"
#include "system/test_system.h"
#include "test_support.h"
#include "wavrel_converter/common/error.h"
#include "wavrel_converter/update/http_client.h"
#include "wavrel_converter/update/release_files.h"
#include "wavrel_converter/update/signature.h"
#include "wavrel_converter/update/updater.h"
#include "wavrel_converter/update/updater_detail.h"
#include "wavrel_converter/update/zip_extract.h"
#include "wavrel_converter/update/zip_extract_detail.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <stop_token>
#include <zip.h>

using namespace wavrel;
using test::error_text;
using namespace wavrel::updater;
using test::HttpsTestServer;
using Response = HttpsTestServer::Response;

// Files below a folder: relative path to content.
using Tree = QMap<QString, QByteArray>;
// Archive entries in order; a name ending in "/" makes a folder entry.
using Entries = QList<std::pair<QString, QByteArray>>;

// These two types are columns of data tables, which store their values in QVariant. The alias also
// keeps the comma inside the pair from splitting the macro's argument.
Q_DECLARE_METATYPE(wavrel::Json)
Q_DECLARE_METATYPE(Entries)

namespace {

// The version taken as installed in every check and installation, so 2.1.0 counts as newer and
// 1.9.0 as older.
const QString CURRENT = "2.0.0";
const QString RELEASES_PATH = "/api/v1/repos/public/wavrel-Converter/releases";
// Reports are compared in the form attempt() stores them: percent, a blank, the message. STARTED
// opens a download and DONE closes an installation that succeeded.
const QString STARTED = "10 Download wird gestartet …";
const QString DONE = "100 Update abgeschlossen! Bitte Programm neu starten.";
// Asked from the updater instead of written out, so that the served asset matches the platform the
// tests run on.
const QString ASSET = _get_platform_asset_name();
// The argument that makes this program the child of killed_update.
const QString KILLED_UPDATE = "--killed-update";
// The manifest's name inside the archive. An installation in directory mode also leaves it in the
// program folder, so expected trees must contain it.
const QString MANIFEST = "wavrel-release-files.txt";
// The trusted comment scripts/package writes for the release every test offers, v2.1.0.
const QString SIGNED_AS = "wavrel-Converter 2.1.0 " + _get_platform_name();

// What every installation test starts from, below the folder "program": the programs
// (made executable), the user's own files, and a backup the old standalone update left.
const Tree PROGRAM = {
    {"wavrel-Converter", "old program"},
    {"wavrel-cli", "old cli"},
    {"wavrel-Converter.old", "older backup"},
    {"config.json", "{\"gitea_api_base\": \"https://git.gemeinde.example/api/v1\"}"},
    {"Notizen.txt", "Notizen der Gemeinde"},
    {"docs/readme.txt", "old readme"},
};
// The order counts: started_versions() answers one line per program in this order and
// versions_said() spells out the same one.
const QStringList PROGRAMS = {"wavrel-Converter", "wavrel-cli"};

// Prehashed and Legacy are the two signatures the updater must accept, the others must be refused.
// Data tables carry the values as int, because the enum is not declared to QVariant.
enum Signing { Prehashed, Legacy, OtherKey, Unsigned, ChangedAfterSigning };

// The result of one update run. The reports keep the order in which they were made, so the last
// one tells the outcome or the error.
struct Attempt {
    bool ok = false;
    QStringList reports; // "percent message"
};

// A file that is missing or cannot be read gives an empty array, so comparing contents cannot tell
// it from an empty file; snapshot() shows whether it exists.
QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failing QVERIFY returns from this helper only. The test is marked as failed, but its caller
// still runs on.
void write_file(const QString& path, const QByteArray& content) {
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

// Holds files only, hidden ones included. An empty folder left behind does not show here, which is
// why tests also look at update_leftovers().
Tree snapshot(const QString& folder) {
    Tree tree;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        tree.insert(QDir(folder).relativeFilePath(path), read_file(path));
    }
    return tree;
}

// Moves a tree into a subfolder by its keys: with the prefix "program/", "config.json" becomes
// "program/config.json". This lets PROGRAM be compared with a snapshot of the root above it.
Tree below(const QString& prefix, const Tree& tree) {
    Tree moved;
    for (auto it = tree.begin(); it != tree.end(); ++it) {
        moved.insert(prefix + it.key(), it.value());
    }
    return moved;
}

// Lists folders as well as files. The Hidden flag matters because the update's own entries begin
// with a dot and would otherwise be left out on Unix.
QStringList entries_of(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// The file mode an entry is stored with; MADE_ON_WINDOWS stores none, as archivers on
// Windows do. Entries not named keep libzip's default, a Unix mode of 0666.
using Modes = QHash<QString, int>;
// Negative, so it cannot be mistaken for a real mode such as 0644.
constexpr int MADE_ON_WINDOWS = -1;

// A Unix archiver keeps the file type and mode in the upper 16 bits of the external attributes:
// 0755 becomes 0100755, or 0x81ED, and is stored as 0x81ED0000. With the DOS system set, a reader
// finds no Unix mode at all.
void set_mode(zip_t* archive, zip_uint64_t index, int mode) {
    constexpr zip_uint32_t DOS_ARCHIVE_BIT = 0x20;
    constexpr zip_uint32_t REGULAR_FILE = 0100000;
    if (mode == MADE_ON_WINDOWS) {
        zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_DOS, DOS_ARCHIVE_BIT);
    } else {
        zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX,
                                         (REGULAR_FILE | zip_uint32_t(mode)) << 16);
    }
}

// Stores the entries uncompressed, so that an archive's size can be set exactly.
QByteArray make_zip(const QString& path, const Entries& entries, const Modes& modes = {}) {
    int error = 0;
    zip_t* archive =
        zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // The helpers that return a value cannot use QVERIFY, whose failure path is a bare return.
    // They end the whole run instead, since no test could go on without its archive.
    if (!archive) {
        qFatal("zip_open failed: %d", error);
    }
    for (const auto& [name, content] : entries) {
        const QByteArray utf8 = name.toUtf8();
        // A folder entry has no content and gets no mode, so the rest of the loop does not apply
        // to it.
        if (name.endsWith('/')) {
            zip_dir_add(archive, utf8.constData(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        // The last argument 0 means that libzip neither copies nor frees the buffer. The content
        // must stay alive until zip_close reads it, which holds because the loop binds references
        // into the caller's entries.
        zip_source_t* source = zip_source_buffer(archive, content.constData(), content.size(), 0);
        // With the overwrite flag, a name that occurs twice replaces the earlier entry instead of
        // failing.
        const zip_int64_t index =
            zip_file_add(archive, utf8.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
        if (modes.contains(name)) {
            set_mode(archive, zip_uint64_t(index), modes[name]);
        }
    }
    // libzip writes the archive only here; up to this point the entries are merely queued. Reading
    // the file back has to wait until it has succeeded.
    if (zip_close(archive) != 0) {
        qFatal("zip_close failed: %s", zip_strerror(archive));
    }
    return read_file(path);
}

// What an update left in the program folder: its work folder, download or lock.
QStringList update_leftovers(const QString& program_folder) {
    // Matches by prefix, so the work folder and whatever lies beside it under a longer name are
    // both found.
    return entries_of(program_folder).filter(QRegularExpression("^\\.wavrel-update"));
}

// Sets or clears the execute bit for all classes of users at once and leaves the read and write
// bits as they were. Like write_file(), it can only mark the test as failed, not stop its caller.
void make_executable(const QString& path, bool executable = true) {
    constexpr QFileDevice::Permissions EXECUTE = QFileDevice::ExeOwner | QFileDevice::ExeUser |
                                                 QFileDevice::ExeGroup | QFileDevice::ExeOther;
    const QFileDevice::Permissions bits = QFile::permissions(path);
    QVERIFY(QFile::setPermissions(path, executable ? bits | EXECUTE : bits & ~EXECUTE));
}

// A release: these files with a manifest naming them, and beside them entries the manifest
// does not name.
Entries with_manifest(const Entries& listed, const Entries& unlisted = {}) {
    // The names "a" and "b" give the manifest "a\nb\n". It is the first entry of the archive and
    // does not name itself.
    QStringList names;
    for (const auto& [name, content] : listed) {
        names << name;
    }
    // The order is fixed: manifest, listed files, unlisted files. One test relies on it when it
    // cuts off the last listed file.
    return Entries{{MANIFEST, names.join('\n').toUtf8() + '\n'}} + listed + unlisted;
}

// Programs that print their name and version when started, as the user starts them after
// the update, and a library that names its version.
Entries release_files(const QByteArray& version) {
    // The scripts print the name they were started under, so "wavrel-cli" of version 2.1.0 says
    // "wavrel-cli 2.1.0". A program installed under the wrong name would give itself away. With
    // the manifest, such a release has four entries.
    Entries files;
    for (const QString& program : PROGRAMS) {
        files.append({program, "#!/bin/sh\necho \"$(basename \"$0\") " + version + "\"\n"});
    }
    files.append({"lib/libwavrel.so", "lib " + version});
    return files;
}

// The programs made by release_files are stored 0755, as scripts/package packs them.
Modes program_modes() {
    // Keyed by entry name, so the same modes can be given for any archive; names that do not occur
    // in it have no effect.
    Modes modes;
    for (const QString& program : PROGRAMS) {
        modes.insert(program, 0755);
    }
    return modes;
}

// What the programs of a folder say when started, one line each; the library's content last.
QStringList started_versions(const QString& program_folder) {
    QStringList said;
    for (const QString& program : PROGRAMS) {
        QProcess started;
        // Started without arguments and by full path, so the execute permission and the script's
        // content are both put to the test.
        started.start(QDir(program_folder).filePath(program), {});
        // waitForFinished is also false when the program never started. The line then carries the
        // reason in place of a version, and the failed comparison shows it.
        said << (started.waitForFinished() && started.exitCode() == 0
                     ? QString::fromUtf8(started.readAllStandardOutput()).trimmed()
                     : program + " startet nicht: " + started.errorString());
    }
    // A missing library adds an empty text, so the list has the same length either way.
    return said << QString::fromUtf8(read_file(QDir(program_folder).filePath("lib/libwavrel.so")));
}

// The counterpart of started_versions(): "2.1.0" gives the three lines a whole release of that
// version answers. Mixed versions in a folder match no single call.
QStringList versions_said(const QString& version) {
    return {"wavrel-Converter " + version, "wavrel-cli " + version, "lib " + version};
}

// Keeps three outcomes apart: no release gives an empty text, a release without a tag gives "(no
// tag)", any other its tag.
QString release_tag(const std::optional<Json>& release) {
    return release ? json_text(*release, "tag_name", "(no tag)") : QString();
}

// A JSON array of these values (a braced list of one object would make the object itself).
Json json_array(std::initializer_list<Json> releases) {
    Json list = Json::array();
    for (const Json& release : releases) {
        list.push_back(release);
    }
    return list;
}

Json tagged(const char* tag) {
    return {{"tag_name", tag}};
}

// A port on which nothing listens.
int closed_port() {
    // The system picks a free port and the probe gives it back when it is destroyed on return, so
    // a later connection finds no listener.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

} // namespace

// Qt Test runs the private slots in the order of declaration, with initTestCase() first and init()
// before every data row. A slot named with the ending _data fills the rows of the test it is named
// after, and runs before that test's init(). The members live through the whole run, so tests
// share them and must not rely on being alone.
class TestUpdater : public QObject {
    Q_OBJECT

private:
    // Holds keys, archives and the servers' folders for the whole run. Declared first, so it is
    // destroyed last, after the servers that were started on folders in it.
    QTemporaryDir dir_;
    // Stays null where no TLS server can run. init() then skips the tests that need it, and data
    // functions that ask for its address must check it themselves.
    std::unique_ptr<HttpsTestServer> server_;
    std::unique_ptr<HttpsTestServer> untrusted_;
    // What every request to server_ carries; untrusted_'s certificate is in no request.
    http::TlsTrust trust_;
    // Signs the releases that should be accepted; its public half goes into every setup from
    // prepare(). The other key is just as well formed but unknown to the setup.
    test::MinisignKey trusted_;
    test::MinisignKey other_;
    // Number of the archive published last. It keeps addresses and file names apart between tests,
    // and some tests use it to find again what publish() has just stored.
    int published_ = 0;

    // The program folder "program" with PROGRAM in `root`, and the setup that installs
    // there.
    UpdateSetup prepare(const QString& root, bool standalone) {
        const QDir dir(root);
        // Every test gets fresh copies below its own root, so nothing an update did is carried
        // over.
        for (auto it = PROGRAM.begin(); it != PROGRAM.end(); ++it) {
            write_file(dir.filePath("program/" + it.key()), it.value());
        }
        for (const QString& program : PROGRAMS) {
            make_executable(dir.filePath("program/" + program));
        }
        // The install path names the executable itself in standalone mode and the folder
        // otherwise. Tests that need other limits, trust or keys change the returned setup before
        // they pass it on.
        return {
            .standalone = standalone,
            .install_path =
                standalone ? dir.filePath("program/wavrel-Converter") : dir.filePath("program"),
            .public_key = trusted_.public_key,
            .current_version = CURRENT,
            .limits = {},
            .trust = trust_,
            .at_step = {},
        };
    }
    UpdateSetup prepare(const QTemporaryDir& root, bool standalone) {
        return prepare(root.path(), standalone);
    }

    // Serves the archive and, unless unsigned, its signature made with this trusted
    // comment; answers the release record, offered under `tag`.
    Json publish(const QByteArray& archive, Signing signing = Prehashed, bool send_length = true,
                 const QString& signed_as = SIGNED_AS, const char* tag = "v2.1.0") {
        // The first call serves below "/download/1/" and stores "archive-1.zip", the second below
        // "/download/2/". Answers of earlier tests are therefore never replaced.
        const QString base = QString("/download/%1/").arg(++published_);
        const QString archive_path = dir_.filePath(QString("archive-%1.zip").arg(published_));
        // Signing works on a file, so the archive has to be on disk before minisign_sign() is
        // called.
        write_file(archive_path, archive);
        Json assets = Json::array();
        // The archive is always the first asset. Tests that redirect or break the download change
        // the address of assets[0] and leave the signature's address alone.
        assets.push_back({{"name", to_utf8(ASSET)},
                          {"browser_download_url", to_utf8(server_->url(base + ASSET))}});
        // Without a signature neither the file is served nor its asset listed, so the release
        // record itself shows that it is missing.
        if (signing != Unsigned) {
            const test::MinisignKey& key = signing == OtherKey ? other_ : trusted_;
            server_->serve(
                base + ASSET + ".minisig",
                Response::ok(test::minisign_sign(archive_path, key, signing == Legacy, signed_as)));
            assets.push_back(
                {{"name", to_utf8(ASSET + ".minisig")},
                 {"browser_download_url", to_utf8(server_->url(base + ASSET + ".minisig"))}});
        }
        // The signature above was made over the unchanged archive. Flipping the lowest bit of the
        // middle byte keeps the length, so the size gives no hint of the change.
        QByteArray served = archive;
        if (signing == ChangedAfterSigning) {
            served[served.size() / 2] = char(served[served.size() / 2] ^ 0x01);
        }
        // Without the length the client cannot know the size beforehand, which affects both the
        // progress reports and the check against the size limits.
        server_->serve(base + ASSET, Response::ok(served, send_length));
        return {{"tag_name", tag}, {"assets", assets}};
    }

    // The smallest release standalone mode accepts. Its file "standalone.zip" stays in dir_, where
    // another test signs it again.
    QByteArray standalone_archive() {
        return make_zip(dir_.filePath("standalone.zip"),
                        with_manifest({{"wavrel-Converter", "new program"}}));
    }

    // A whole release of `version` in directory mode, with programs that start.
    QByteArray release_archive(const QByteArray& version) {
        // The version is part of the file name, so archives of different versions do not overwrite
        // each other.
        return make_zip(dir_.filePath("release-" + version + ".zip"),
                        with_manifest(release_files(version)), program_modes());
    }

    // The update blocks until it has ended. Run on the main thread, it would wait for a server
    // that never gets its turn to answer.
    Attempt attempt(const Json& release, const UpdateSetup& setup, std::stop_token stop = {}) {
        return test::run_off_main_thread([&] {
            Attempt result;
            result.ok = _download_and_install_update(
                release,
                [&result](int percent, const QString& message) {
                    // The callback writes into a result that lives in the same function as the
                    // call, so no report can outlive it.
                    result.reports << QString("%1 %2").arg(percent).arg(message);
                },
                setup, stop);
            return result;
        });
    }

    Attempt install_archive_of_size(qint64 size, bool send_length) {
        // Stored entries make the archive's overhead independent of the payload.
        const QString path = dir_.filePath("sized.zip");
        // Both archives are built from the same names and modes, so only the length of the payload
        // can change their size.
        const auto entries = [](const QByteArray& payload) {
            return with_manifest({{"wavrel-Converter", "new"}, {"lib/payload.bin", payload}});
        };
        // An archive with a payload of one byte, less that byte, is the overhead. If it came to
        // 1,200 bytes, a size of 1,000,000 would need a payload of 998,800.
        const qint64 overhead = make_zip(path, entries("x"), program_modes()).size() - 1;
        const QByteArray archive =
            make_zip(path, entries(QByteArray(size - overhead, 'x')), program_modes());
        // The tests count pieces of 8192 bytes, so a size that is off by a little would make their
        // numbers meaningless.
        if (archive.size() != size) {
            qFatal("sized archive has %lld bytes", qlonglong(archive.size()));
        }
        QTemporaryDir root;
        return attempt(publish(archive, Prehashed, send_length), prepare(root, true));
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // The keys come before the check for a TLS server, because tests that run without a server
        // use them too.
        trusted_ = test::make_minisign_key(dir_.path(), "trusted");
        other_ = test::make_minisign_key(dir_.path(), "other");
        // Returning here is no failure: server_ stays null and init() skips test by test, so that
        // the offline tests still run.
        if (!test::system::tls_server_missing_reason().isEmpty()) {
            return;
        }
        QDir(dir_.path()).mkpath("trusted-server");
        QDir(dir_.path()).mkpath("untrusted-server");
        // Separate folders for the two servers, so that each has a certificate of its own.
        server_ = std::make_unique<HttpsTestServer>(dir_.filePath("trusted-server"));
        untrusted_ = std::make_unique<HttpsTestServer>(dir_.filePath("untrusted-server"));
        // Only the certificate of server_ is trusted. Adding the other one would take away the
        // reason why requests to untrusted_ must fail.
        trust_ = {.extra_certificates = {server_->certificate()}};
    }

    // Where no test server can run, only the tests that need none.
    void init() {
        // A test that uses no server has to be named here, or it is skipped wherever none can run.
        // The names are those of the test slots, without _data.
        static const QStringList offline{"display_tag",
                                         "find_download_url",
                                         "no_matching_asset_creates_nothing",
                                         "safe_entry_path",
                                         "archive_paths_stay_inside",
                                         "archive_readers_refuse_special_files",
                                         "update_keeps_backups_in_use"};
        // QSKIP inside init() skips the test itself, not just this function.
        if (!server_ && !offline.contains(QTest::currentTestFunction())) {
            QSKIP(qPrintable(test::system::tls_server_missing_reason()));
        }
    }

    // ---- release check

    void check_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected_tag");

        // An empty tag stands for "nothing offered". The lists are turned into text here, so that
        // the rows with broken bytes can share the same column.
        auto row = [](const char* name, const Json& list, const char* tag) {
            QTest::newRow(name) << QByteArray::fromStdString(list.dump()) << QString(tag);
        };
        const Json draft = {{"tag_name", "3.0.0"}, {"draft", true}};
        const Json prerelease = {{"tag_name", "3.0.0"}, {"prerelease", true}};
        // The leading v is dropped for the comparison only: 2.1.0 is greater than 2.0.0, and the
        // answer still carries the tag as it was written.
        row("newer, leading v", json_array({tagged("v2.1.0")}), "v2.1.0");
        row("same version", json_array({tagged("2.0.0")}), "");
        row("same version, leading v", json_array({tagged("v2.0.0")}), "");
        // Compared as text, "10.0.0" would sort before "2.0.0"; compared as numbers, 10 is greater
        // than 2.
        row("numbers, not texts", json_array({tagged("10.0.0")}), "10.0.0");
        row("shorter list is smaller", json_array({tagged("2.0")}), "");
        row("longer list is greater", json_array({tagged("2.0.0.1")}), "2.0.0.1");
        row("equal as numbers only", json_array({tagged("02.0.0")}), "");
        row("every leading v removed", json_array({tagged("vv2.1.0")}), "vv2.1.0");
        // The piece " 1 " still converts to 1, which makes the tag 2.1.0 and thus newer.
        row("blanks around pieces", json_array({tagged("2. 1 .0")}), "2. 1 .0");
        // The piece "0-beta" is no number, so the release is passed over and the search goes on to
        // 2.0.5.
        row("unconvertible tag skipped", json_array({tagged("2.1.0-beta"), tagged("2.0.5")}),
            "2.0.5");
        // The draft would be newer but is passed over. The next release can be compared and is
        // older, which ends the search.
        row("draft skipped, older ends", json_array({draft, tagged("1.9.0")}), "");
        row("prerelease skipped", json_array({prerelease, tagged("2.0.1")}), "2.0.1");
        // The list is not searched for the greatest version: 1.9.0 comes first, can be compared
        // and is not newer, so 3.0.0 behind it is never offered.
        row("first comparable decides", json_array({tagged("1.9.0"), tagged("3.0.0")}), "");
        // Unlike a tag that cannot be converted, a missing one is not passed over; the newer
        // release behind it stays unseen.
        row("missing tag ends the search", json_array({Json::object(), tagged("3.0.0")}), "");
        // Only the small letter is removed, so "V3" remains as a piece that is no number.
        row("upper-case V not removed", json_array({tagged("V3.0.0")}), "");
        // The flag does not have to be the JSON value true to keep a release from being offered;
        // the text "ja" is enough.
        row("draft flag as text", json_array({{{"tag_name", "3.0.0"}, {"draft", "ja"}}}), "");
        row("empty list", Json::array(), "");
        row("prereleases only", json_array({prerelease}), "");
        // From here on the answer has the wrong shape. None of these rows may throw out of the
        // check; they simply offer nothing, even where a valid newer release follows.
        row("object instead of list", tagged("3.0.0"), "");
        row("release not an object", json_array({"3.0.0", tagged("3.0.0")}), "");
        row("tag not text", json_array({{{"tag_name", 3}}}), "");
        QTest::newRow("not JSON") << QByteArray("<html>Wartung</html>") << "";
        // The byte 0xFF cannot occur in UTF-8, so the text is refused although it would otherwise
        // be a newer release.
        QTest::newRow("not UTF-8") << QByteArray("[{\"tag_name\": \"3.0.0\xff\"}]") << "";
    }

    void check() {
        QFETCH(QByteArray, body);
        QFETCH(QString, expected_tag);
        // Every row is served under the same path and takes the place of the row before it.
        server_->serve(RELEASES_PATH, Response::ok(body));
        const QString url = server_->url(RELEASES_PATH);
        const auto answer =
            test::run_off_main_thread([&] { return _check_releases(url, CURRENT, trust_); });
        QCOMPARE(release_tag(answer), expected_tag);
    }

    void check_failure_answers_nothing_data() {
        // Data functions run before init(), so without a server the addresses below would be taken
        // from a null pointer. With no rows added, the test runs once and init() skips it.
        if (!server_) {
            return; // skipped in init()
        }
        QTest::addColumn<QString>("url");

        // Each place offers a newer release, so only the failure can make the answer empty.
        const QByteArray newer = R"([{"tag_name": "v9.0.0"}])";
        // The body is a valid list, so a check that ignored the status would offer v9.0.0.
        server_->serve("/status-404", Response::failing(404, newer));
        untrusted_->serve(RELEASES_PATH, Response::ok(newer));

        QTest::newRow("status 404") << server_->url("/status-404");
        // The port was free a moment ago and has no listener, so the connection itself fails.
        QTest::newRow("unreachable server")
            << QString("https://127.0.0.1:%1%2").arg(closed_port()).arg(RELEASES_PATH);
        QTest::newRow("untrusted certificate") << untrusted_->url(RELEASES_PATH);
        // 120 KB of arrays inside each other after the newer release: copying such a
        // document overflows the stack.
        server_->serve("/nested",
                       Response::ok(R"([{"tag_name": "v9.0.0"}, )" + QByteArray(60000, '[') +
                                    QByteArray(60000, ']') + "]"));
        QTest::newRow("nested 60000 deep") << server_->url("/nested");
    }

    void check_failure_answers_nothing() {
        QFETCH(QString, url);
        const auto answer =
            test::run_off_main_thread([&] { return _check_releases(url, CURRENT, trust_); });
        // The failure is not told: for the caller of _check_releases() a server that cannot be
        // read is the same as no newer release.
        QCOMPARE(release_tag(answer), QString());
    }

    // What the server says is read up to a bound: 8 MB of release list, 64 KB of
    // signature, whether the size is advertised or not.
    void answer_size_bounded_data() {
        QTest::addColumn<bool>("signature");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("send_length");
        QTest::addColumn<bool>("read");

        // The caps are 65,536 bytes for a signature and 8,388,608 for the list. Each is tried at
        // exactly that size and one byte above, the latter also without a length, where only
        // counting the received bytes can notice it.
        for (const bool signature : {false, true}) {
            const qint64 cap = signature ? 64 * 1024 : 8 * 1024 * 1024;
            const char* kind = signature ? "signature" : "release list";
            QTest::addRow("%s at the bound", kind) << signature << cap << true << true;
            QTest::addRow("%s above, advertised", kind) << signature << cap + 1 << true << false;
            QTest::addRow("%s above, unadvertised", kind) << signature << cap + 1 << false << false;
        }
    }

    void answer_size_bounded() {
        QFETCH(bool, signature);
        QFETCH(qint64, size);
        QFETCH(bool, send_length);
        QFETCH(bool, read);
        QString error;
        if (signature) {
            // The untrusted comment, which nothing checks, pads the real signature.
            Json release = publish(standalone_archive());
            // The same address publish() has just used, so serving the padded text replaces the
            // signature of this release.
            const QString path = QString("/download/%1/%2.minisig").arg(published_).arg(ASSET);
            const QString signed_path = dir_.filePath(QString("archive-%1.zip").arg(published_));
            QByteArray text = test::minisign_sign(signed_path, trusted_, false, SIGNED_AS);
            // Padding goes to the end of the first line. A signature of 300 bytes would get 65,236
            // more to reach 65,536, and the lines that are checked stay as they are.
            const qsizetype line_end = text.indexOf('\n');
            text.insert(line_end, QByteArray(size - text.size(), 'x'));
            server_->serve(path, Response::ok(text, send_length));
            QTemporaryDir root;
            const Attempt result = attempt(release, prepare(root, true));
            QCOMPARE(result.ok, read);
            error = result.reports.last();
        } else {
            const QByteArray list = R"([{"tag_name": "v2.1.0", "body": ""}])";
            QByteArray body = list;
            // The last three characters of the list are the closing quote, brace and bracket.
            // Inserting before them puts the padding inside the "body" text, so the JSON stays
            // valid at any size.
            body.insert(list.size() - 3, QByteArray(size - list.size(), 'x'));
            server_->serve("/big-list", Response::ok(body, send_length));
            const QString url = server_->url("/big-list");
            // Asked twice because the two calls answer differently: _fetch_json() throws the
            // reason, while _check_releases() turns it into an empty answer.
            error = test::run_off_main_thread(
                [&] { return error_text([&] { _fetch_json(url, trust_); }); });
            const auto answer =
                test::run_off_main_thread([&] { return _check_releases(url, CURRENT, trust_); });
            QCOMPARE(release_tag(answer), QString(read ? "v2.1.0" : ""));
        }
        // At the bound the error is not compared, since the successful result was already checked
        // in the branch above.
        if (!read) {
            QVERIFY2(error.contains(signature ? "größer als 64 KB" : "größer als 8 MB"),
                     qPrintable(error));
        }
    }

    void fetch_json_asks_for_json() {
        server_->serve("/list", Response::ok(R"([{"tag_name": "v2.1.0"}])"));
        const QString url = server_->url("/list");
        const Json value = test::run_off_main_thread([&] { return _fetch_json(url, trust_); });
        QVERIFY(value == json_array({tagged("v2.1.0")}));
        // Compared in small letters because header names may be written either way. The line break
        // in front makes sure that a header line begins here.
        QVERIFY(server_->requests().last().toLower().contains("\r\naccept: application/json"));
    }

    void stalled_server_times_out() {
        server_->serve("/stall", Response::stalled());
        http::GetRequest request;
        request.url = server_->url("/stall");
        // Short, so that the test does not sit through the timeout a real request would have.
        request.timeout_ms = 300;
        request.trust = trust_;
        const QString text =
            test::run_off_main_thread([&] { return error_text([&] { http::get_all(request); }); });
        // error_text() gives the message of the error thrown, so this also fails if the request
        // came back without one.
        QVERIFY2(text.startsWith("Zeitüberschreitung"), qPrintable(text));
    }

    // The throwaway certificate is trusted only where a request carries it: the check and
    // the downloads of an installation reach the server with it and are refused without.
    void trust_travels_with_the_request_data() {
        QTest::addColumn<bool>("carried");
        QTest::newRow("certificate carried") << true;
        QTest::newRow("system trust only") << false;
    }

    void trust_travels_with_the_request() {
        QFETCH(bool, carried);
        // An empty trust adds no certificate, so only the system's own can vouch for the server,
        // and those do not know this one.
        const http::TlsTrust trust = carried ? trust_ : http::TlsTrust{};
        server_->serve(RELEASES_PATH, Response::ok(R"([{"tag_name": "v2.1.0"}])"));
        const QString url = server_->url(RELEASES_PATH);
        // The same trust goes through three ways to the server: the plain fetch, the check and the
        // installation. Each must succeed or fail with it.
        const QString fetch_error =
            test::run_off_main_thread([&] { return error_text([&] { _fetch_json(url, trust); }); });
        const auto answer =
            test::run_off_main_thread([&] { return _check_releases(url, CURRENT, trust); });
        QTemporaryDir root;
        UpdateSetup setup = prepare(root, true);
        setup.trust = trust;
        // The setup is changed before the run and the release is the same in both rows, so the
        // certificate alone decides.
        const Attempt result = attempt(publish(standalone_archive()), setup);

        // Being refused is not enough; the message has to name the certificate, or a stopped
        // server would pass as well.
        QVERIFY2(carried ? fetch_error.isEmpty() : fetch_error.contains("Zertifikat"),
                 qPrintable(fetch_error));
        QCOMPARE(release_tag(answer), QString(carried ? "v2.1.0" : ""));
        QCOMPARE(result.ok, carried);
        QVERIFY2(carried || result.reports.last().contains("Zertifikat"),
                 qPrintable(result.reports.last()));
        QCOMPARE(read_file(setup.install_path),
                 QByteArray(carried ? "new program" : "old program"));
    }

    void display_tag_data() {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("shown");

        const QString ellipsis = QString(QChar(0x2026));
        // Outside the basic plane, so QString stores it as a surrogate pair of two units that
        // belong together.
        const QString note = QString::fromUtf8("\xF0\x9F\x8E\xB5"); // one character, two QChars
        QTest::newRow("plain") << "v2.1.0"
                               << "v2.1.0";
        // Each control character becomes one blank and runs are not merged, so "\r\n" leaves two
        // blanks.
        QTest::newRow("line breaks") << "v2.1.0\nNeu\r\nText"
                                     << "v2.1.0 Neu  Text";
        // Escape, bell and tab are replaced too, while the printable rest of the sequence stays
        // readable.
        QTest::newRow("terminal escape and tab") << "v2\x1b]0;x\x07\t1"
                                                 << "v2 ]0;x  1";
        // The two separators break lines and U+202E reverses the direction of the text, though
        // none of them is an ASCII control character.
        QTest::newRow("Unicode separators and bidi override")
            << QString("v2%1a%2b%3c").arg(QChar(0x2028), QChar(0x2029), QChar(0x202E))
            << "v2 a b c";
        // The bound is 64 units. A tag of 64 stays whole; one of 65 keeps 63 and gets the ellipsis
        // as the 64th.
        QTest::newRow("exactly the bound") << QString(64, 'x') << QString(64, 'x');
        QTest::newRow("one above the bound") << QString(65, 'x') << QString(63, 'x') + ellipsis;
        // One letter, 62 blanks and the ellipsis make 64 again, however long the tag was.
        QTest::newRow("a megabyte of line breaks")
            << "v" + QString(1024 * 1024, '\n') << "v" + QString(62, ' ') + ellipsis;
        // The tag has 62 + 2 + 2 = 66 units. Keeping 63 would cut the pair in half, so its first
        // half goes too and 62 letters remain before the ellipsis.
        QTest::newRow("pair not split at the cut")
            << QString(62, 'x') + note + "yy" << QString(62, 'x') + ellipsis;
    }

    void display_tag() {
        QFETCH(QString, tag);
        QFETCH(QString, shown);
        QCOMPARE(updater::display_tag(tag), shown);
    }

    // ---- finding the asset

    void find_download_url_data() {
        QTest::addColumn<Json>("release");
        QTest::addColumn<QString>("expected");

        // A null address leaves the field out altogether, which is not the same as an empty one.
        auto asset = [](const QString& name, const char* url) {
            Json entry = {{"name", to_utf8(name)}};
            if (url) {
                entry["browser_download_url"] = url;
            }
            return entry;
        };
        auto with_assets = [](std::initializer_list<Json> assets) {
            return Json{{"assets", json_array(assets)}};
        };
        QTest::newRow("exact name") << with_assets({asset(ASSET, "https://a")}) << "https://a";
        QTest::newRow("letter case ignored")
            << with_assets({asset(ASSET.toUpper(), "https://a")}) << "https://a";
        // Order in the list decides, not the address; the asset of another system in front is
        // passed over.
        QTest::newRow("first of two matches")
            << with_assets({asset("wavrel-Converter-plan9.zip", "https://x"),
                            asset(ASSET, "https://a"), asset(ASSET, "https://b")})
            << "https://a";
        // The first asset with the right name settles the search. It has no address, so nothing is
        // found, and the second one is not tried.
        QTest::newRow("first match without address")
            << with_assets({asset(ASSET, nullptr), asset(ASSET, "https://b")}) << "";
        // The name has to match as a whole; starting with the asset's name does not make the
        // signature an archive.
        QTest::newRow("signature only")
            << with_assets({asset(ASSET + ".minisig", "https://s")}) << "";
        QTest::newRow("no assets") << Json{{"tag_name", "v2.1.0"}} << "";
        // A record of the wrong shape is answered like one without a match, and so is the text in
        // the next row.
        QTest::newRow("assets not a list") << Json{{"assets", asset(ASSET, "https://a")}} << "";
        QTest::newRow("release not an object") << Json("v2.1.0") << "";
    }

    void find_download_url() {
        QFETCH(Json, release);
        QFETCH(QString, expected);
        // A missing answer becomes an empty text, which lets one column stand for both outcomes.
        QCOMPARE(_find_download_url(release).value_or(QString()), expected);
    }

    void no_matching_asset_creates_nothing() {
        QTemporaryDir root;
        const UpdateSetup setup = prepare(root, true);
        // Fails before a request is made, which is why this test also runs where no server can.
        const Json release = {
            {"assets", Json::array({Json{{"name", "wavrel-Converter-plan9.zip"},
                                         {"browser_download_url", "https://x"}}})}};
        const Attempt result = attempt(release, setup);
        QVERIFY(!result.ok);
        // Exactly one report: the download was never announced, so the search for the asset comes
        // before STARTED.
        QCOMPARE(result.reports,
                 QStringList{"0 Kein passendes Asset für dieses Betriebssystem gefunden."});
        // Nothing may have been created, so the files are compared as well as the hidden entries.
        QCOMPARE(snapshot(root.path()), below("program/", PROGRAM));
        QCOMPARE(update_leftovers(root.filePath("program")), QStringList());
    }

    // ---- download

    void download_report_data() {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<QString>("report");

        // The rows fit 10 + 70 * received / 1000000, rounded down: 500,000 bytes give 10 + 35 =
        // 45. The size is divided by 1024 and rounded down, so 500,000 bytes show as 488 KB.
        QTest::newRow("first piece") << qint64(8192) << "10 Heruntergeladen: 8 KB";
        QTest::newRow("half") << qint64(500000) << "45 Heruntergeladen: 488 KB";
        // 70 * 0.999424 is 69.96, which is rounded down to 69, so 80 is not reached before the
        // last byte.
        QTest::newRow("last full piece") << qint64(999424) << "79 Heruntergeladen: 976 KB";
        QTest::newRow("complete") << qint64(1000000) << "80 Heruntergeladen: 976 KB";
        // The percentage stops at 80 even if more arrives than was announced; the KB go on
        // counting.
        QTest::newRow("more than advertised") << qint64(1200000) << "80 Heruntergeladen: 1171 KB";
    }

    void download_report() {
        QFETCH(qint64, received);
        QFETCH(QString, report);
        const auto [percent, message] = _download_report(received, 1000000);
        QCOMPARE(QString("%1 %2").arg(percent).arg(message), report);
    }

    void download_reports_with_length() {
        // Size and piece count belong together: one million bytes are what the numbers below were
        // worked out for.
        const Attempt result = install_archive_of_size(1000000, true);
        QVERIFY(result.ok);
        const QStringList pieces = result.reports.filter("Heruntergeladen");
        QCOMPARE(pieces.size(), 123); // 122 pieces of 8192 bytes and one of 576
        QCOMPARE(pieces.first(), "10 Heruntergeladen: 8 KB");
        // Index 121 is the 122nd piece, the last full one, at 999,424 bytes.
        QCOMPARE(pieces.at(121), "79 Heruntergeladen: 976 KB");
        QCOMPARE(pieces.last(), "80 Heruntergeladen: 976 KB");
        QCOMPARE(result.reports.first(), STARTED);
        // One STARTED and 123 pieces take the indexes 0 to 123, so the steps after the download
        // begin at 124.
        QCOMPARE(result.reports.mid(124),
                 (QStringList{"85 Entpacken …", "90 Installation …", DONE}));
    }

    void download_reports_without_length() {
        // Without an announced size there is no share to compute, so the pieces go unreported and
        // the list jumps from the start to unpacking.
        const Attempt result = install_archive_of_size(1000000, false);
        QVERIFY(result.ok);
        QCOMPARE(result.reports,
                 (QStringList{STARTED, "85 Entpacken …", "90 Installation …", DONE}));
    }

    // The download and the unpacked files lie in a folder only the user can enter.
    void work_folder_is_private() {
        QTemporaryDir root;
        const UpdateSetup setup = prepare(root, false);
        const Json release = publish(release_archive("2.1.0"));
        QStringList seen; // the work folder's name and mode while unpacking
        const bool ok = test::run_off_main_thread([&] {
            return _download_and_install_update(
                release,
                [&](int percent, const QString&) {
                    // Has to be looked at from inside the callback, because the folder is gone
                    // again once the update has ended.
                    const QFileInfo folder(root.filePath("program/.wavrel-update"));
                    // 85 is the report of unpacking, when the work folder must already exist. If
                    // it did not, nothing would be noted and the comparison would fail.
                    if (percent == 85 && folder.isDir()) {
                        // The mask drops Qt's separate owner bits and keeps user, group and
                        // others. In hexadecimal, 700 means all rights for the user and none for
                        // anybody else.
                        seen << folder.fileName()
                             << QString::number(int(folder.permissions() & 0x0777), 16);
                    }
                },
                setup);
        });
        QVERIFY(ok);
        // Qt's permission bits: 0x7000 owner, 0x0700 user, 0x0070 group, 0x0007 others.
        QCOMPARE(seen, (QStringList{".wavrel-update", "700"}));
        QCOMPARE(update_leftovers(root.filePath("program")), QStringList());
    }

    void download_refused_data() {
        if (!server_) {
            return; // skipped in init()
        }
        QTest::addColumn<QString>("archive_url");
        QTest::addColumn<QString>("error");

        // Same host, port and path with only the scheme changed, so the refusal must come from the
        // scheme.
        const QString http_url = server_->url("/plain.zip").replace("https:", "http:");
        server_->serve("/to-http", Response::redirect(http_url));
        // The content need not be an archive, since the connection must fail before any of it is
        // read.
        untrusted_->serve("/archive.zip", Response::ok("PK"));

        QTest::newRow("http address") << http_url << "nur über HTTPS";
        QTest::newRow("redirect to http") << server_->url("/to-http") << "nur über HTTPS";
        QTest::newRow("untrusted certificate") << untrusted_->url("/archive.zip") << "Zertifikat";
        // Nothing is served under this path, which the test server answers with 404.
        QTest::newRow("status 404") << server_->url("/absent.zip") << "HTTP-Status 404";
    }

    void download_refused() {
        QFETCH(QString, archive_url);
        QFETCH(QString, error);
        QTemporaryDir root;
        const UpdateSetup setup = prepare(root, true);
        Json release = publish(standalone_archive());
        // Only the archive's address is replaced. The signature remains in place, so it cannot be
        // the reason for the refusal.
        release["assets"][0]["browser_download_url"] = to_utf8(archive_url);
        const Attempt result = attempt(release, setup);
        QVERIFY(!result.ok);
        // STARTED and the error and nothing between them: no piece was reported, so no part of the
        // wrong answer counted as progress.
        QCOMPARE(result.reports.size(), 2);
        QCOMPARE(result.reports.first(), STARTED);
        QVERIFY2(result.reports.last().startsWith("0 Fehler: ") &&
                     result.reports.last().contains(error),
                 qPrintable(result.reports.last()));
        // The whole root is compared, so a partial file beside the program folder would show too.
        QCOMPARE(snapshot(root.path()), below("program/", PROGRAM));
        QCOMPARE(update_leftovers(root.filePath("program")), QStringList());
    }

    void download_follows_https_redirect() {
        QTemporaryDir root;
        const UpdateSetup setup = prepare(root, true);
        Json release = publish(standalone_archive());
        // The archive stays where publish() put it; the new address only points there.
        const QString target = json_text(release["assets"][0], "browser_download_url", {});
        server_->serve("/moved", Response::redirect(target));
        release["assets"][0]["browser_download_url"] = to_utf8(server_->url("/moved"));
        const Attempt result = attempt(release, setup);
        QVERIFY2(result.ok, qPrintable(result.reports.join('\n')));
        QCOMPARE(read_file(setup.install_path), QByteArray("new program"));
    }

    // A moved repository or download answers one redirect; the target serves the newer
    // release list or the archive.
    void redirects_data() {
        QTest::addColumn<bool>("download");
        QTest::addColumn<QStringList>("hops"); // schemes of the redirect targets, in order
        QTest::addColumn<bool>("followed");

        for (const bool download : {false, true}) {
            const char* kind = download ? "download" : "check";
            // The two loops give six rows: each chain of hops is tried for the release check and
            // for the download.
            auto row = [&](const char* name, const QStringList& hops, bool followed) {
                QTest::addRow("%s, %s", kind, name) << download << hops << followed;
            };
            // One redirect within HTTPS is the most that is followed; a change to HTTP or a second
            // hop ends the request.
            row("one https redirect", {"https"}, true);
            row("redirect to http", {"http"}, false);
            row("two https redirects", {"https", "https"}, false);
        }
    }

    void redirects() {
        QFETCH(bool, download);
        QFETCH(QStringList, hops);
        QFETCH(bool, followed);
        Json release = publish(standalone_archive());
        // Uses the number of the release just published, so the addresses of earlier rows are not
        // reused.
        const QString base = QString("/moved/%1/").arg(published_);
        const QString target = base + "target";
        if (download) {
            // The target serves the signed bytes as they are on disk, so a followed redirect
            // passes the signature check.
            server_->serve(target, Response::ok(read_file(
                                       dir_.filePath(QString("archive-%1.zip").arg(published_)))));
        } else {
            server_->serve(target, Response::ok(QByteArray::fromStdString(
                                       json_array({tagged("v2.1.0")}).dump())));
        }
        // Each hop redirects to the next; the last one to the target.
        for (qsizetype hop = hops.size() - 1; hop >= 0; --hop) {
            // For two hops, "0" leads to "1" and "1" to the target. Going backwards is not
            // required, since the addresses are known beforehand.
            const QString next = hop + 1 < hops.size() ? base + QString::number(hop + 1) : target;
            QString location = server_->url(next);
            // For "https" this changes nothing; for "http" it makes the redirect leave the
            // encrypted connection.
            location.replace("https:", hops[hop] + ":");
            // The first hop answers 301 and later ones 302, so both kinds of redirect are covered.
            server_->serve(base + QString::number(hop),
                           Response::redirect(location, hop == 0 ? 301 : 302));
        }
        const QString start = server_->url(base + "0");
        if (download) {
            QTemporaryDir root;
            const UpdateSetup setup = prepare(root, true);
            release["assets"][0]["browser_download_url"] = to_utf8(start);
            const Attempt result = attempt(release, setup);
            // The outcome in reports and on disk must agree: a refused redirect has to leave the
            // old program in place.
            QVERIFY2(result.ok == followed, qPrintable(result.reports.join('\n')));
            QCOMPARE(read_file(setup.install_path),
                     QByteArray(followed ? "new program" : "old program"));
        } else {
            const auto answer =
                test::run_off_main_thread([&] { return _check_releases(start, CURRENT, trust_); });
            QCOMPARE(release_tag(answer), QString(followed ? "v2.1.0" : ""));
        }
    }

    void stop_ends_a_stalled_download() {
        QTemporaryDir root;
        const UpdateSetup setup = prepare(root, true);
        Json release = publish(standalone_archive());
        server_->serve("/stalled.zip", Response::stalled());
        release["assets"][0]["browser_download_url"] = to_utf8(server_->url("/stalled.zip"));
        std::stop_source stop;
        // The connection ends with this object. It is declared after `stop`, so it goes first and
        // the lambda can never use a stop source that is gone.
        QObject context;
        // Stops only when the request for the archive has reached the server, so the download is
        // surely waiting for an answer by then. Stopping earlier would not test the stalled
        // transfer.
        connect(server_.get(), &HttpsTestServer::request_received, &context,
                [&stop](const QString& path) {
                    if (path == "/stalled.zip") {
                        stop.request_stop();
                    }
                });
        const Attempt result = attempt(release, setup, stop.get_token());
        QVERIFY(!result.ok);
        // The stop is reported like any other failure, with percent 0 and a reason; no unpacking
        // may follow.
        QCOMPARE(result.reports,
                 (QStringList{STARTED, "0 Fehler: Der Vorgang wurde abgebrochen."}));
        QCOMPARE(snapshot(root.path()), below("program/", PROGRAM));
        QCOMPARE(update_leftovers(root.filePath("program")), QStringList());
    }

    // ---- signature

    void refused_before_unpacking_data() {
        QTest::addColumn<int>("signing");
        QTest::addColumn<QString>("public_key");
        QTest::addColumn<QString>("error");

        const QString key = trusted_.public_key;
        // Each row names a piece of its own message, so a refusal for another reason does not
        // pass.
        QTest::newRow("no signature published") << int(Unsigned) << key << "fehlt die Signatur";
        QTest::newRow("signed with another key") << int(OtherKey) << key << "unbekannten Schlüssel";
        QTest::newRow("archive changed after signing")
            << int(ChangedAfterSigning) << key << "passt nicht";
        QTest::newRow("no public key") << int(Prehashed) << ""
                                       << "Kein öffentlicher Schlüssel";
        QTest::newRow("malformed public key") << int(Prehashed) << "RWQ="
                                              << "kein gültiger";
    }

    void refused_before_unpacking() {
        QFETCH(int, signing);
        QFETCH(QString, public_key);
        QFETCH(QString, error);
        QTemporaryDir root;
        UpdateSetup setup = prepare(root, true);
        // Replaces the key before the run, so the rows can test a bad key and a bad signature with
        // the same code.
        setup.public_key = public_key;
        const Attempt result = attempt(publish(standalone_archive(), Signing(signing)), setup);
        QVERIFY(!result.ok);
        // The archive may well have been downloaded, so reports up to 80 are allowed. Those for
        // unpacking, installing and success are not.
        QCOMPARE(result.reports.filter(QRegularExpression("^(85|90|100) ")), QStringList());
        QVERIFY2(result.reports.last().startsWith("0 Fehler: ") &&
                     result.reports.last().contains(error),
                 qPrintable(result.reports.last()));
        QCOMPARE(snapshot(root.path()), below("program/", PROGRAM));
        QCOMPARE(update_leftovers(root.filePath("program")), QStringList());
    }

    // ---- unpacking and installation

    void safe_entry_path_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");

        QTest::newRow("plain") << "docs/readme.txt"
                               << "docs/readme.txt";
        // Every component "..", "." or empty is dropped and the rest is joined again, so the path
        // can only lead downwards.
        QTest::newRow("climbing out") << "../../outside.txt"
                                      << "outside.txt";
        QTest::newRow("absolute") << "/etc/passwd"
                                  << "etc/passwd";
        // ".." is dropped, not resolved: "b" in front of it stays, and the result is "a/b/c.txt",
        // not "a/c.txt".
        QTest::newRow("dot components dropped") << "a/./b/../c.txt"
                                                << "a/b/c.txt";
        QTest::newRow("double separator") << "a//b.txt"
                                          << "a/b.txt";
        QTest::newRow("folder") << "docs/"
                                << "docs";
        // When every component is dropped, an empty path is left, which names no file.
        QTest::newRow("nothing left") << "../.."
                                      << "";
        // Only components that are exactly one or two dots are dropped; a name that merely begins
        // with a dot stays.
        QTest::newRow("hidden name kept") << ".env"
                                          << ".env";
    }

    void safe_entry_path() {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(archive::_safe_entry_path(name), expected);
    }

    // What a signed release may write: the programs and their parts, never a user's file;
    // on Windows the DLLs lie beside the programs, elsewhere only in lib/.
    void release_paths_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("executable_suffix");
        QTest::addColumn<bool>("allowed");

        // The suffix is handed in instead of taken from the running system, so the rules of both
        // platforms are tested everywhere.
        const QString unix_suffix;
        const QString windows = ".exe";
        QTest::newRow("Linux program") << QString("wavrel-cli") << unix_suffix << true;
        QTest::newRow("Windows program") << QString("wavrel-cli.exe") << windows << true;
        // With an empty suffix the Windows name is just an unknown file beside the programs and is
        // refused.
        QTest::newRow("Windows program on Linux")
            << QString("wavrel-cli.exe") << unix_suffix << false;
        QTest::newRow("Windows DLL") << QString("Qt6Core.dll") << windows << true;
        // The ending is compared without regard to case.
        QTest::newRow("Windows DLL, capitals") << QString("LIBZIP.DLL") << windows << true;
        QTest::newRow("DLL on Linux") << QString("Qt6Core.dll") << unix_suffix << false;
        // Beside the programs a DLL is a part of them, in a folder the release does not own it is
        // refused. The folder "plugins" in the next row is one it does own.
        QTest::newRow("DLL in a foreign folder") << QString("docs/evil.dll") << windows << false;
        QTest::newRow("plug-in") << QString("plugins/platforms/qwindows.dll") << windows << true;
        QTest::newRow("config.json") << QString("config.json") << windows << false;
        QTest::newRow("another program") << QString("setup.exe") << windows << false;
        QTest::newRow("hidden DLL") << QString(".hidden.dll") << windows << false;
        // Begins with an allowed folder but leads out of it, so looking at the start of the path
        // alone would let it through.
        QTest::newRow("climbing out") << QString("lib/../../evil.dll") << windows << false;
    }

    void release_paths() {
        QFETCH(QString, path);
        QFETCH(QString, executable_suffix);
        QFETCH(bool, allowed);
        QCOMPARE(updater::is_release_path(path, executable_suffix), allowed);
    }

    void archive_paths_stay_inside() {
        const QString zip = dir_.filePath("climbing.zip");
        make_zip(zip, {{"../../outside.txt", "o"},
                       {"/absolute.txt", "a"},
                       {"a/./b/../c.txt", "c"},
                       {"empty/", {}}});
        const archive::ZipArchive archive(zip);
        // The entry count includes the folder, the sizes below list files only, under their
        // cleaned names. That is why four entries give three sizes.
        QCOMPARE(archive.entry_count(), qint64(4));
        QCOMPARE(
            archive.file_sizes(),
            (QMap<QString, qint64>{{"outside.txt", 1}, {"absolute.txt", 1}, {"a/b/c.txt", 1}}));
    }

    // The downloaded archive is a file in a private folder; should anything else ever
    // stand there, the readers must refuse it rather than wait on it.
    void archive_readers_refuse_special_files_data() {
        QTest::addColumn<bool>("extract");
        QTest::addColumn<QString>("path");

        const QString fifo = dir_.filePath("update-fifo.zip");
        // QSKIP in a data function skips the whole test, so the rows with the device are left out
        // as well where FIFOs do not exist.
        if (const QString reason = test::system::fifos_missing_reason(); !reason.isEmpty()) {
            QSKIP(qPrintable(reason));
        }
        // The FIFO stays in the shared folder, so one that is already there is used again instead
        // of being made twice.
        if (!QFileInfo::exists(fifo) && !test::system::make_fifo(fifo)) {
            QSKIP("cannot make a FIFO here");
        }
        // Two readers times two kinds of special file. Opening a FIFO that nobody writes to would
        // block, while the device would just look like an empty file.
        for (const bool extract : {false, true}) {
            const char* reader = extract ? "unpacking" : "signature check";
            QTest::addRow("%s, FIFO", reader) << extract << fifo;
            QTest::addRow("%s, device", reader) << extract << QString("/dev/null");
        }
    }

    void archive_readers_refuse_special_files() {
        QFETCH(bool, extract);
        QFETCH(QString, path);
        // Called for the file it leaves in dir_, which is signed next; the returned bytes are not
        // needed.
        standalone_archive();
        // A genuine signature and key, so that the error can only come from the kind of file and
        // not from an unreadable signature.
        const QByteArray signature_text =
            test::minisign_sign(dir_.filePath("standalone.zip"), trusted_);
        const QString text = error_text([&] {
            if (extract) {
                const archive::ZipArchive archive(path);
            } else {
                signature::verify_file(path, signature_text,
                                       signature::parse_public_key(trusted_.public_key));
            }
        });
        QVERIFY2(text.contains("keine gewöhnliche Datei"), qPrintable(text));
    }

    void damaged_archive_changes_nothing() {
        QTemporaryDir root;
        const UpdateSetup setup = prepare(root, true);
        // The text is signed properly, so it passes the signature check and first fails when it is
        // opened as an archive.
        const Attempt result = attempt(publish("kein ZIP-Archiv"), setup);
        QVERIFY(!result.ok);
        // The last report but one. It proves that the run got as far as unpacking and failed
        // there.
        QCOMPARE(result.reports.mid(result.reports.size() - 2, 1), QStringList{"85 Entpacken …"});
        QVERIFY2(result.reports.last().startsWith("0 Fehler: Das Update-Archiv ist beschädigt"),
                 qPrintable(result.reports.last()));
        QCOMPARE(snapshot(root.path()), below("program/", PROGRAM));
        QCOMPARE(update_leftovers(root.filePath("program")), QStringList());
    }

    // Only the files a release is made of are written, and only a complete release.
    void install_data() {
        QTest::addColumn<bool>("standalone");
        QTest::addColumn<Entries>("entries");
        QTest::addColumn<int>("signing");
        QTest::addColumn<QString>("last_report");
        QTest::addColumn<Tree>("expected");

        // The program file's backup goes with the update: one backup at a time, and none
        // once the old program has ended.
        Tree standalone = PROGRAM;
        standalone["wavrel-Converter"] = "new program";
        standalone.remove("wavrel-Converter.old");
        const Entries release = release_files("2.1.0");
        // In directory mode the manifest is installed with the files it names. The old ".old" file
        // stays here, unlike in standalone mode.
        Tree installed = PROGRAM;
        for (const auto& [name, content] : with_manifest(release)) {
            installed[name] = content;
        }
        // A signed archive that holds the user's files and others beside the release.
        const Entries foreign = {{"config.json", "{\"gitea_api_base\": \"https://fremd.example\"}"},
                                 {"Notizen.txt", "überschrieben"},
                                 {"docs/readme.txt", "new readme"},
                                 {".env", "SECRET=1"},
                                 {"../../outside.txt", "o"}};
        const auto refused = [](const QString& reason) { return "0 Fehler: " + reason; };
        // The placeholder takes the reason. The closing words promise that nothing was changed,
        // which the comparison of the tree holds the updater to.
        const QString incomplete = "Das Update ist unvollständig: %1 Es wurde nichts geändert.";

        QTest::newRow("standalone") << true << with_manifest({{"wavrel-Converter", "new program"}})
                                    << int(Prehashed) << DONE << standalone;
        QTest::newRow("standalone, legacy signature")
            << true << with_manifest({{"wavrel-Converter", "new program"}}) << int(Legacy) << DONE
            << standalone;
        // The program lies only in "bin/" and is not named in the manifest, so it does not count
        // as the executable.
        QTest::newRow("standalone without the executable")
            << true << with_manifest({{"icon.ico", "x"}}, {{"bin/wavrel-Converter", "x"}})
            << int(Prehashed)
            << refused(incomplete.arg("Die Programmdatei wavrel-Converter fehlt oder ist nicht "
                                      "ausführbar."))
            << PROGRAM;
        QTest::newRow("directory mode, the release's files only")
            << false << with_manifest(release, foreign) << int(Prehashed) << DONE << installed;
        // One foreign name in the manifest refuses the whole update. Leaving out just that file
        // would install something other than what was signed.
        QTest::newRow("directory mode, manifest names config.json")
            << false << with_manifest(release + Entries{{"config.json", "{}"}}) << int(Prehashed)
            << refused("Das Update nennt die Datei \"config.json\", die nicht zum Programm "
                       "gehört; es wird nicht installiert, damit keine eigene Datei ersetzt wird.")
            << PROGRAM;
        QTest::newRow("directory mode without the programs")
            << false << with_manifest({{"lib/libwavrel.so", "lib"}}) << int(Prehashed)
            << refused(incomplete.arg("Die Programmdatei wavrel-Converter fehlt oder ist nicht "
                                      "ausführbar."))
            << PROGRAM;
        // Four listed files and the manifest make five entries. Keeping the first four drops
        // lib/libfehlt.so, while the manifest still names it.
        QTest::newRow("directory mode, manifest names a missing file")
            << false << with_manifest(release + Entries{{"lib/libfehlt.so", "x"}}).mid(0, 4)
            << int(Prehashed)
            << refused(incomplete.arg("Die Datei lib/libfehlt.so fehlt im Archiv.")) << PROGRAM;
        // All release files are present, yet without the manifest nothing says which of them
        // belong to the program.
        QTest::newRow("no manifest")
            << false << release << int(Prehashed)
            << refused(incomplete.arg("Sein Dateiverzeichnis wavrel-release-files.txt fehlt."))
            << PROGRAM;
        QTest::newRow("no files at all")
            << false << Entries{{"leer/", {}}} << int(Prehashed)
            << refused(incomplete.arg("Sein Dateiverzeichnis wavrel-release-files.txt fehlt."))
            << PROGRAM;
    }

    void install() {
        QFETCH(bool, standalone);
        QFETCH(Entries, entries);
        QFETCH(int, signing);
        QFETCH(QString, last_report);
        QFETCH(Tree, expected);
        QTemporaryDir root;
        const UpdateSetup setup = prepare(root, standalone);
        // The modes go by name, so the rows without the programs can pass the same ones.
        const QByteArray archive = make_zip(dir_.filePath("install.zip"), entries, program_modes());
        const Attempt result = attempt(publish(archive, Signing(signing)), setup);
        QCOMPARE(result.reports.last(), last_report);
        // The returned flag and the last report must tell the same story: success exactly when
        // DONE was reported.
        QCOMPARE(result.ok, last_report == DONE);
        // The whole root: nothing may land beside the program folder or stay behind.
        QCOMPARE(snapshot(root.path()), below("program/", expected));
        QCOMPARE(update_leftovers(root.filePath("program")), QStringList());
        // The standalone rows install plain text in place of a program, which could not be
        // started.
        if (result.ok && !standalone) {
            QCOMPARE(started_versions(root.filePath("program")), versions_said("2.1.0"));
        }
    }

    // The installed programs are started, as the user does after the update: they must
    // run, also when the archive stores no mode, as archivers on Windows make them. A
    // program that would not start is no release.
    void installed_programs_start_data() {
        QTest::addColumn<bool>("standalone");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("old_executable");
        QTest::addColumn<bool>("installs");

        // The old programs are not executable in this row, so the permission can only come from
        // the mode stored in the archive.
        QTest::newRow("directory mode, stored 0755") << false << 0755 << false << true;
        // The archive stores no mode, so the new programs can take the execute permission only
        // from the files they replace.
        QTest::newRow("directory mode, made on Windows, over executables")
            << false << MADE_ON_WINDOWS << true << true;
        // Neither the archive nor the old file gives the permission. The update is refused as
        // incomplete, because its programs would not start.
        QTest::newRow("directory mode, made on Windows, over non-executables")
            << false << MADE_ON_WINDOWS << false << false;
        QTest::newRow("standalone, stored 0755") << true << 0755 << false << true;
        // A mode is stored but lacks the execute bits; the old executable still makes the new one
        // start.
        QTest::newRow("standalone, stored 0644, over an executable")
            << true << 0644 << true << true;
    }

    void installed_programs_start() {
        QFETCH(bool, standalone);
        QFETCH(int, mode);
        QFETCH(bool, old_executable);
        QFETCH(bool, installs);
        QTemporaryDir root;
        const UpdateSetup setup = prepare(root, standalone);
        const QString program_dir = root.filePath("program");
        Modes modes;
        for (const QString& program : PROGRAMS) {
            modes.insert(program, mode);
            // prepare() has made the programs executable, so the rows with non-executables have to
            // take that back.
            make_executable(QDir(program_dir).filePath(program), old_executable);
        }
        const QByteArray archive =
            make_zip(dir_.filePath("programs.zip"), with_manifest(release_files("2.1.0")), modes);
        const Attempt result = attempt(publish(archive), setup);
        QVERIFY2(result.ok == installs, qPrintable(result.reports.join('\n')));
        if (standalone) {
            // Only the first line, because standalone mode replaces this one program and leaves
            // the old cli text, which is no script.
            QCOMPARE(started_versions(program_dir).first(), "wavrel-Converter 2.1.0");
        } else if (installs) {
            QCOMPARE(started_versions(program_dir), versions_said("2.1.0"));
        } else {
            QVERIFY2(result.reports.last().contains("Das Update ist unvollständig"),
                     qPrintable(result.reports.last()));
            QCOMPARE(read_file(QDir(program_dir).filePath("wavrel-Converter")), "old program");
        }
    }

    // A running executable cannot be written to; the new one must be renamed over it.
    void replaces_a_running_executable() {
        QTemporaryDir root;
        const UpdateSetup setup = prepare(root, true);
        QVERIFY(QFile::remove(setup.install_path));
        // A real binary is needed here: a script would not do, since the running image would be
        // the shell and not this file.
        QVERIFY(QFile::copy(QStandardPaths::findExecutable("sleep"), setup.install_path));
        QProcess running;
        running.start(setup.install_path, {"600"});
        // The update must not begin before the file is really being executed, or it would replace
        // an ordinary file.
        QVERIFY(running.waitForStarted());
        const Attempt result = attempt(publish(standalone_archive()), setup);
        // Ended before the first check, because a failing one returns at once and would leave the
        // process running for ten minutes.
        running.kill();
        running.waitForFinished();
        QVERIFY2(result.ok, qPrintable(result.reports.join('\n')));
        QCOMPARE(read_file(setup.install_path), QByteArray("new program"));
    }

    // ---- bound to the offered version

    // The trusted comment says what was signed; the release list only what is offered.
    void bound_to_the_offered_version_data() {
        QTest::addColumn<QString>("signed_as");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("reason");

        const QString platform = _get_platform_name();
        QTest::newRow("matching") << SIGNED_AS << "v2.1.0"
                                  << "";
        QTest::newRow("matching, tag without v") << SIGNED_AS << "2.1.0"
                                                 << "";
        // The tag comes from the release list, which no signature covers. Here it promises 9.9.9
        // for an archive signed as 1.0.0.
        QTest::newRow("1.0.0 offered as v9.9.9")
            << "wavrel-Converter 1.0.0 " + platform << "v9.9.9"
            << "Das Update passt nicht zur angebotenen Version v9.9.9: Das Archiv ist als "
               "\"wavrel-Converter 1.0.0 " +
                   platform + "\" signiert, mit einer anderen Version.";
        // Tag and signature agree, so only the comparison with the installed 2.0.0 can refuse the
        // step back.
        QTest::newRow("older, offered as itself")
            << "wavrel-Converter 1.0.0 " + platform << "v1.0.0"
            << "Das Update passt nicht zur angebotenen Version v1.0.0: Version 1.0.0 ist nicht "
               "neuer als die installierte Version 2.0.0.";
        // Equal is not newer, so installing the running version again is refused too.
        QTest::newRow("the running version") << "wavrel-Converter 2.0.0 " + platform << "v2.0.0"
                                             << "nicht neuer als die installierte Version 2.0.0";
        // Name and version fit, but the archive was signed for a different system than the one
        // that is running.
        QTest::newRow("another system") << "wavrel-Converter 2.1.0 plan9"
                                        << "v2.1.0"
                                        << "für ein anderes Betriebssystem";
        QTest::newRow("another program") << "other-Program 2.1.0 " + platform << "v2.1.0"
                                         << "passt nicht zur angebotenen Version v2.1.0";
        // The version and the system appear in this comment, but not in the expected form of name,
        // version and platform.
        QTest::newRow("signed before the rule") << "wavrel Converter 2.1.0, " + ASSET << "v2.1.0"
                                                << "passt nicht zur angebotenen Version v2.1.0";
        QTest::newRow("minisign's own comment") << ""
                                                << "v2.1.0"
                                                << "passt nicht zur angebotenen Version v2.1.0";
    }

    void bound_to_the_offered_version() {
        QFETCH(QString, signed_as);
        QFETCH(QString, tag);
        QFETCH(QString, reason);
        QTemporaryDir root;
        const UpdateSetup setup = prepare(root, false);
        // publish() takes a plain pointer, so the bytes need a variable that lives until the call
        // has ended.
        const QByteArray tag_text = tag.toUtf8();
        // The archive holds the programs of 2.1.0 in every row. Only the signed comment and the
        // tag change, so nothing but those can decide.
        const Attempt result = attempt(
            publish(release_archive("2.1.0"), Prehashed, true, signed_as, tag_text.constData()),
            setup);
        QVERIFY2(result.ok == reason.isEmpty(), qPrintable(result.reports.join('\n')));
        if (reason.isEmpty()) {
            QCOMPARE(started_versions(root.filePath("program")), versions_said("2.1.0"));
        } else {
            QVERIFY2(result.reports.last().contains(reason), qPrintable(result.reports.last()));
            // The refusal comes after the download but before unpacking, so nothing of the archive
            // was read as a release.
            QCOMPARE(result.reports.filter(QRegularExpression("^(85|90|100) ")), QStringList());
            QCOMPARE(snapshot(root.path()), below("program/", PROGRAM));
        }
        QCOMPARE(update_leftovers(root.filePath("program")), QStringList());
    }

    // ---- limits

    // Each cap refuses one byte or entry above it before anything is unpacked, and lets an
    // archive at the cap through. The last rows use the program's own caps.
    void limits_data() {
        QTest::addColumn<QString>("cap");
        QTest::addColumn<qint64>("delta"); // the archive's measure minus the cap
        QTest::addColumn<bool>("program_caps");
        QTest::addColumn<QString>("reason");

        // With 0 the archive measures exactly the cap, with 1 it is one byte or one entry above
        // it. The empty reason of the first kind means that the update goes through.
        for (const qint64 delta : {0, 1}) {
            const char* where = delta == 0 ? "at" : "above";
            QTest::addRow("download %s the cap", where)
                << "download" << delta << false << (delta ? "größer als" : "");
            QTest::addRow("unpacked size %s the cap", where)
                << "unpacked" << delta << false
                << (delta ? "Das Update würde entpackt mehr als die erlaubten" : "");
            QTest::addRow("entries %s the cap", where)
                << "entries" << delta << false << (delta ? "mehr als die erlaubten 6" : "");
        }
        // Built with one entry more than the program itself allows, which also pins that cap at
        // 10000.
        QTest::newRow("10,001 entries, the program's cap")
            << "entries" << qint64(1) << true << "10001 Einträge, mehr als die erlaubten 10000";
    }

    void limits() {
        QFETCH(QString, cap);
        QFETCH(qint64, delta);
        QFETCH(bool, program_caps);
        QFETCH(QString, reason);
        QTemporaryDir root;
        UpdateSetup setup = prepare(root, false);
        // The base has four entries: the manifest, two programs and the library.
        Entries entries = with_manifest(release_files("2.1.0"));
        const UpdateLimits caps;
        if (cap == "entries") {
            const qint64 allowed = program_caps ? caps.max_entries : 6;
            // With the cap of 6, two folders are added, "leer/4/" and "leer/5/"; with a delta of 1
            // a third makes it seven entries.
            for (qint64 n = entries.size(); n < allowed + delta; ++n) {
                // Empty folders raise the number of entries without adding files the manifest
                // would have to name.
                entries.append({QString("leer/%1/").arg(n), {}});
            }
            setup.limits.max_entries = allowed;
        }
        const QByteArray archive = make_zip(dir_.filePath("limits.zip"), entries, program_modes());
        if (cap == "download") {
            // The cap is moved instead of the archive: an archive of 2,000 bytes with a delta of 1
            // meets a cap of 1,999.
            setup.limits.max_download_bytes = archive.size() - delta;
        } else if (cap == "unpacked") {
            // The sum of the contents, with the manifest counted as one of the files.
            qint64 unpacked = 0;
            for (const auto& [name, content] : entries) {
                unpacked += content.size();
            }
            setup.limits.max_unpacked_bytes = unpacked - delta;
        }
        const Attempt result = attempt(publish(archive), setup);
        QVERIFY2(result.ok == reason.isEmpty(), qPrintable(result.reports.join('\n')));
        if (!reason.isEmpty()) {
            QVERIFY2(result.reports.last().contains(reason), qPrintable(result.reports.last()));
            QCOMPARE(snapshot(root.path()), below("program/", PROGRAM));
        }
        QCOMPARE(update_leftovers(root.filePath("program")), QStringList());
    }

    // ---- a kill or a full disk during the installation

    // The update runs in a child process (this test program, see main) that SIGKILLs
    // itself when the installation reaches the named step, with the production code path
    // otherwise; the next start's recovery must then find one whole program that starts.
    // The running program and a library it has loaded are replaced while it runs. Windows
    // lets them be renamed aside but not deleted: their backups stay until the old program
    // has ended, no further update goes over them before that, and the next start removes
    // them. A move that fails after the running program was renamed aside puts it back.
    void update_keeps_backups_in_use_data() {
        // "fails" asks for a move that breaks off after the running program has already been
        // replaced.
        QTest::addColumn<bool>("standalone");
        QTest::addColumn<bool>("fails");
        QTest::newRow("standalone") << true << false;
        QTest::newRow("directory mode, with a loaded library") << false << false;
        QTest::newRow("directory mode, the second move fails") << false << true;
    }

    void update_keeps_backups_in_use() {
        QFETCH(bool, standalone);
        QFETCH(bool, fails);
        QTemporaryDir root;
        const QString program_dir = root.filePath("program");
        QVERIFY(QDir().mkpath(program_dir));
        // Puts a program that can really run into the folder. Its file name is taken from the
        // returned path, since it may differ from the name asked for.
        const QString program = test::place_stand_in(program_dir, "wavrel-Converter");
        const QString program_name = QFileInfo(program).fileName();
        QStringList files{program_name};
        QStringList arguments{"--wait"};
        // Standalone mode replaces one file only, so it has no library to hold. Where the system
        // names none, directory mode is tested with the program alone.
        if (const QString library = test::system::library_to_hold();
            !standalone && !library.isEmpty()) {
            const QString held = QDir(program_dir).filePath("lib/wavrel-halter.dll");
            QVERIFY(QDir().mkpath(QFileInfo(held).path()));
            QVERIFY(QFile::copy(library, held));
            arguments << "--load" << held;
            files << "lib/wavrel-halter.dll";
        }
        // Listed last and never staged, so the moves before it succeed and this one fails.
        if (fails) {
            files << "lib/fehlt.bin";
        }
        QProcess running;
        running.start(program, arguments);
        QVERIFY(running.waitForStarted());
        // Being started does not mean that the library is loaded yet. If loading it had ended the
        // program, the next check would notice.
        QTest::qWait(500);
        QCOMPARE(running.state(), QProcess::Running);
        const Tree before = snapshot(program_dir);

        // An empty name for the executable selects directory mode.
        const UpdateFolders folders(program_dir, standalone ? program_name : QString());
        // Stages every file but lib/fehlt.bin, whose absence makes the second kind of failure.
        for (const QString& file : files.filter(QRegularExpression("^(?!lib/fehlt)"))) {
            write_file(QDir(folders.staging).filePath(file), "neu: " + file.toUtf8());
        }
        // The step is called directly, without download or signature, since only the replacing of
        // files in use is tested here.
        const QString error = error_text([&] { install_staged(folders, files, {}); });
        // Replacing its files must not end the program, whether the update succeeds or is taken
        // back.
        QCOMPARE(running.state(), QProcess::Running);
        if (fails) {
            QVERIFY2(error.contains("Das Update wurde zurückgenommen"), qPrintable(error));
            // The backup was renamed back, so the program file holds its old content again and not
            // the staged text.
            QCOMPARE(snapshot(program_dir).value(program_name), before.value(program_name));
        } else {
            QCOMPARE(error, QString());
            for (const QString& file : files) {
                QCOMPARE(read_file(QDir(program_dir).filePath(file)), "neu: " + file.toUtf8());
            }
            // Only Windows keeps the old files, and then no update may follow before a restart.
            const bool kept = test::system::files_in_use_are_kept();
            // The backup of standalone mode does not carry the prefix update_leftovers() looks
            // for, so it is asked for separately.
            const bool backups_left = !update_leftovers(program_dir).isEmpty() ||
                                      QFileInfo::exists(folders.standalone_backup);
            QCOMPARE(backups_left, kept);
            const QString again = error_text([&] { require_previous_update_finished(folders); });
            // Refusing another update applies to directory mode only; in standalone mode a kept
            // backup does not block the next one.
            QCOMPARE(again.startsWith("Das vorige Update wird erst mit einem Neustart"),
                     kept && !standalone);
        }

        // The old program has to end first, because as long as it runs its backups may not be
        // deletable.
        running.kill();
        QVERIFY(running.waitForFinished());
        // The next start.
        _recover_interrupted_update(program_dir, folders.standalone_executable);
        QCOMPARE(update_leftovers(program_dir), QStringList());
        QVERIFY(!QFileInfo::exists(QDir(program_dir).filePath("wavrel-Converter.old")));
    }

    void killed_update_data() {
        // The version is what the recovery has to bring back. Until all files have been moved it
        // is the old one; from the step "committed" on the new release stands.
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("version");

        QTest::newRow("after the download") << "downloaded"
                                            << "2.0.0";
        QTest::newRow("after unpacking") << "staged"
                                         << "2.0.0";
        // The hardest point: some files may be new already and others not yet, and the recovery
        // has to return to the old state as a whole.
        QTest::newRow("mid-move") << "moving"
                                  << "2.0.0";
        QTest::newRow("before the clean-up") << "committed"
                                             << "2.1.0";
    }

    void killed_update() {
        QFETCH(QString, step);
        QFETCH(QString, version);
        QTemporaryDir root;
        const QString program_dir = root.filePath("program");
        UpdateSetup setup = prepare(root, false);
        // Replaces the plain texts from prepare() with scripts that can answer their version.
        // Writing to existing files keeps the execute permission they already have.
        for (const auto& [name, content] : release_files("2.0.0")) {
            write_file(QDir(program_dir).filePath(name), content);
        }
        const Tree before = snapshot(program_dir);
        // The child is a process of its own and knows none of this object's members. Whatever it
        // needs travels through this file: release, folder, key, certificate and step.
        const Json order = {{"release", publish(release_archive("2.1.0"))},
                            {"program", to_utf8(program_dir)},
                            {"public_key", to_utf8(trusted_.public_key)},
                            {"certificate", server_->certificate().toPem().toStdString()},
                            {"step", to_utf8(step)}};
        const QString order_path = root.filePath("order.json");
        write_file(order_path, QByteArray::fromStdString(order.dump()));
        QProcess child;
        // Starts this very executable again; the argument leads main() into install_until_killed()
        // instead of the tests.
        child.start(QCoreApplication::applicationFilePath(), {KILLED_UPDATE, order_path});
        QVERIFY(child.waitForStarted());
        // The server answers on this thread while the child downloads.
        QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 60000);
        // A child killed by a signal counts as crashed. If it never reached the step it would end
        // normally, and the test would fail here rather than pass without a kill.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        // Without remains there would be nothing for the recovery to do, and the checks below
        // would prove nothing.
        QVERIFY2(!update_leftovers(program_dir).isEmpty(), "the kill left nothing to recover");

        _recover_interrupted_update(program_dir);
        QCOMPARE(started_versions(program_dir), versions_said(version));
        QCOMPARE(update_leftovers(program_dir), QStringList());
        Tree expected = before;
        // The new state is the old folder with the release and its manifest laid over it; the
        // user's own files stay in both cases.
        if (version == "2.1.0") {
            for (const auto& [name, content] : with_manifest(release_files("2.1.0"))) {
                expected[name] = content;
            }
        }
        QCOMPARE(snapshot(program_dir), expected);
    }

    // The program folder's disk fills up during the download, or has no room for the
    // unpacked release: refused with the German reason, the old program whole.
    void full_program_folder_data() {
        QTest::addColumn<qint64>("room");
        QTest::addColumn<QString>("reason");

        // The archive is larger than 300 KB. 100 KB of room run out during the download; 450 KB
        // hold the archive but not the unpacked files beside it.
        QTest::newRow("the download fills the disk")
            << qint64(100 * 1024) << "Kein Platz mehr auf dem Datenträger";
        QTest::newRow("no room to unpack") << qint64(450 * 1024) << "sind aber nur";
    }

    void full_program_folder() {
        QFETCH(qint64, room);
        QFETCH(QString, reason);
        QTemporaryDir root;
        const QString program_dir = root.filePath("program");
        QVERIFY(QDir().mkpath(program_dir));
        // Mounted before prepare() writes the program, so that the program folder's files lie on
        // the small disk.
        test::SmallDisk disk(program_dir, 2 * 1024 * 1024);
        if (!disk.mounted()) {
            QSKIP(qPrintable(disk.reason()));
        }
        const UpdateSetup setup = prepare(root, false);
        // Stored, not compressed: the download and the unpacked files need the same room.
        QByteArray payload(300 * 1024, Qt::Uninitialized);
        // A fixed pattern fills the uninitialized buffer, so the archive is the same in every run.
        for (qsizetype i = 0; i < payload.size(); ++i) {
            payload[i] = char((i * 7919) >> 3);
        }
        const QByteArray archive =
            make_zip(dir_.filePath("large.zip"),
                     with_manifest(release_files("2.1.0") + Entries{{"lib/libgross.so", payload}}),
                     program_modes());
        const Json release = publish(archive);
        // Comes after the program folder is written and the archive is published, so the room
        // given is what the update itself finds. The published archive lies in dir_, not on this
        // disk.
        disk.fill("Füllung", room);
        // Taken after filling, so the filler belongs to the state that must come back unchanged.
        const Tree before = snapshot(program_dir);
        const Attempt result = attempt(release, setup);
        QVERIFY(!result.ok);
        QVERIFY2(result.reports.last().contains(reason), qPrintable(result.reports.last()));
        QCOMPARE(snapshot(program_dir), before);
        QCOMPARE(update_leftovers(program_dir), QStringList());
    }
};

namespace {

// The child of killed_update: runs the installation the order file describes and kills
// itself with SIGKILL, as `kill -9` would, when it reaches the order's step.
int install_until_killed(const QString& order_path) {
    // An order that cannot be parsed throws here, so the child does not go on with empty values.
    const Json order = parse_json(read_file(order_path)).value();
    const QString step = json_text(order, "step", {});
    // Built from the order alone, apart from the version, which both processes share as a
    // constant. The certificate makes the parent's server trusted here too.
    const UpdateSetup setup{
        .standalone = false,
        .install_path = json_text(order, "program", {}),
        .public_key = json_text(order, "public_key", {}),
        .current_version = CURRENT,
        .limits = {},
        .trust = {.extra_certificates =
                      QSslCertificate::fromData(json_text(order, "certificate", {}).toUtf8())},
        .at_step =
            [&step](const QString& reached) {
                // Every step is announced by name and only the one ordered ends the process. No
                // destructor runs after the kill, so the folder stays as it was at that moment.
                if (reached == step) {
                    test::system::kill_this_process();
                }
            },
    };
    // Reached only if the ordered step never came. The reports are not needed, and no other thread
    // is, because the server runs in the parent process.
    return _download_and_install_update(order["release"], {}, setup) ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[]) {
    // Both ways need the application object: the child for its network requests and the tests for
    // the event loop their server answers on.
    QCoreApplication app(argc, argv);
    // Has to be decided before Qt Test sees the arguments, since it would take the file name for a
    // test to run. This branch is why the program has a main() of its own.
    if (argc == 3 && QString::fromLocal8Bit(argv[1]) == KILLED_UPDATE) {
        return install_until_killed(QString::fromLocal8Bit(argv[2]));
    }
    TestUpdater test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_updater.moc"
