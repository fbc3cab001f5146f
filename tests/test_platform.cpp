// The platform seam's file calls on the system the tests run on: which file a path reaches,
// and moving a finished output into place.
#include "system/test_system.h"
#include "test_support.h"
#include "wavrel_converter/platform/file_identity.h"
#include "wavrel_converter/platform/file_rename.h"
#include "wavrel_converter/platform/program_paths.h"
#include "wavrel_converter/platform/system_appearance.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace wavrel;

namespace {

QString write_file(const QString& path, const QByteArray& content) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        throw std::runtime_error("cannot write " + path.toStdString());
    }
    return path;
}

QByteArray content_of(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestPlatform : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    QString path(const QString& name) const { return QDir(dir_.path()).filePath(name); }

private slots:
    // A second name for one file answers the same identity; a copy, another file and nothing
    // do not.
    void file_identity_names_the_file() {
        const QString original = write_file(path("aufnahme.wav"), "RIFF");
        const QString copy = write_file(path("kopie.wav"), "RIFF");
        QVERIFY(test::system::make_hard_link(original, path("zweiter Name.wav")));

        const QString identity = platform::file_identity(original);
        QVERIFY(!identity.isEmpty());
        QCOMPARE(platform::file_identity(path("zweiter Name.wav")), identity);
        QVERIFY(platform::file_identity(copy) != identity);
        QCOMPARE(platform::file_identity(path("fehlt.wav")), QString());
    }

    void rename_file_data() {
        QTest::addColumn<bool>("target_exists");
        QTest::addColumn<bool>("replace");
        QTest::addColumn<bool>("moved");
        QTest::newRow("to a free name") << false << false << true;
        QTest::newRow("onto a file, without replacing") << true << false << false;
        QTest::newRow("onto a file, replacing") << true << true << true;
    }

    // Without replacing, a file at the target stays as it was and the answer says it exists.
    void rename_file() {
        QFETCH(bool, target_exists);
        QFETCH(bool, replace);
        QFETCH(bool, moved);
        const QString from = write_file(path(QTest::currentDataTag() + QString(".tmp")), "neu");
        const QString to = path(QTest::currentDataTag() + QString(".mp3"));
        if (target_exists) {
            write_file(to, "alt");
        }

        const std::error_code error = platform::rename_file(from, to, replace);

        QCOMPARE(!error, moved);
        QCOMPARE(content_of(to), moved ? QByteArray("neu") : QByteArray("alt"));
        QCOMPARE(QFile::exists(from), !moved);
        if (!moved) {
            QVERIFY(error == std::errc::file_exists);
        }
    }

    // Windows refuses to replace a file that another program holds open; the reason must
    // say that it is in use, and the file stays.
    // "System" in the appearance follows the user's choice where the system keeps it apart
    // from the toolkit: Windows' AppsUseLightTheme.
    void system_appearance_follows_the_choice_data() {
        QTest::addColumn<std::optional<int>>("light");
        QTest::addColumn<std::optional<bool>>("dark");
        QTest::newRow("light windows") << std::optional<int>(1) << std::optional<bool>(false);
        QTest::newRow("dark windows") << std::optional<int>(0) << std::optional<bool>(true);
        QTest::newRow("no choice") << std::optional<int>() << std::optional<bool>();
    }

    void system_appearance_follows_the_choice() {
        QFETCH(std::optional<int>, light);
        QFETCH(std::optional<bool>, dark);
        if (const QString missing = test::system::appearance_choice_missing_reason();
            !missing.isEmpty()) {
            QSKIP(qPrintable(missing));
        }
        const std::optional<int> before = test::system::set_light_theme_choice(light);
        const std::optional<bool> seen = platform::system_prefers_dark();
        test::system::set_light_theme_choice(before);
        QCOMPARE(seen, dark);
    }

    void replacing_a_file_held_open_names_the_reason() {
        if (platform::system_name() != "windows") {
            QSKIP("only Windows refuses to replace a file that is open; Unix replaces its name");
        }
        const QString from = write_file(path("offen.tmp"), "neu");
        const QString to = write_file(path("offen.mp3"), "alt");
        QFile player(to);
        QVERIFY(player.open(QIODevice::ReadOnly));

        const std::error_code error = platform::rename_file(from, to, true);

        QVERIFY(error == std::errc::device_or_resource_busy);
        QCOMPARE(player.readAll(), QByteArray("alt"));
        QVERIFY(QFile::exists(from));
    }
};

QTEST_GUILESS_MAIN(TestPlatform)
#include "test_platform.moc"
