#include "wavrel_converter/file_scan.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace wavrel;
using converter::FileEntry;

namespace {

void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

QStringList names_of(const QList<FileEntry>& entries, const QString& root) {
    QStringList names;
    for (const FileEntry& entry : entries) {
        names << QDir(root).relativeFilePath(QDir::fromNativeSeparators(entry.full_path)) + "|" +
                     entry.rel_dir;
    }
    return names;
}

} // namespace

class TestFileScan : public QObject {
    Q_OBJECT

private slots:
    void finds_wav_names_only() {
        QTemporaryDir dir;
        for (const char* name : {"a.wav", "b.WAV", "c.Wav", "x.wave", "x.wav.bak", "wav", ".wav"}) {
            touch(dir.filePath(name));
        }
        QList<FileEntry> found = file_scan::find_wav_files(dir.path());
        file_scan::sort_entries(found);
        QCOMPARE(names_of(found, dir.path()), (QStringList{".wav|", "a.wav|", "b.WAV|", "c.Wav|"}));
    }

    void own_files_before_sub_folders() {
        QTemporaryDir dir;
        touch(dir.filePath("Teil1/z.wav"));
        touch(dir.filePath("Teil1/Tief/y.wav"));
        touch(dir.filePath("m.wav"));
        touch(dir.filePath(".versteckt/h.wav"));
        const QList<FileEntry> found = file_scan::find_wav_files(dir.path());
        const QStringList names = names_of(found, dir.path());
        QCOMPARE(names.size(), 4);
        QCOMPARE(names.first(), QString("m.wav|"));
        QVERIFY(names.contains(".versteckt/h.wav|.versteckt"));
        // A folder's own files come before the files of its sub-folders.
        QVERIFY(names.indexOf("Teil1/z.wav|Teil1") <
                names.indexOf("Teil1/Tief/y.wav|" + QDir::toNativeSeparators("Teil1/Tief")));
    }

    void links_to_folders_not_followed() {
        QTemporaryDir dir;
        QTemporaryDir outside;
        touch(outside.filePath("fremd.wav"));
        touch(dir.filePath("eigen.wav"));
        QVERIFY(QFile::link(outside.path(), dir.filePath("link")));
        QVERIFY(QFile::link(dir.path(), dir.filePath("loop")));
        const QList<FileEntry> found = file_scan::find_wav_files(dir.path());
        QCOMPARE(names_of(found, dir.path()), QStringList{"eigen.wav|"});
    }

    void unreadable_folder_skipped() {
        if (geteuid() == 0) {
            QSKIP("root reads every folder");
        }
        QTemporaryDir dir;
        touch(dir.filePath("gesperrt/a.wav"));
        touch(dir.filePath("b.wav"));
        QFile::setPermissions(dir.filePath("gesperrt"), QFileDevice::Permissions());
        const QList<FileEntry> found = file_scan::find_wav_files(dir.path());
        QFile::setPermissions(dir.filePath("gesperrt"), QFileDevice::ReadOwner |
                                                            QFileDevice::WriteOwner |
                                                            QFileDevice::ExeOwner);
        QCOMPARE(names_of(found, dir.path()), QStringList{"b.wav|"});
    }

    void sort_entries_data() {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QStringList>("sorted");
        QTest::newRow("digits are not numbers")
            << QStringList{"/r/Aufnahme 2.wav", "/r/Aufnahme 10.wav"}
            << QStringList{"/r/Aufnahme 10.wav", "/r/Aufnahme 2.wav"};
        QTest::newRow("case ignored")
            << QStringList{"/r/B.WAV", "/r/a.wav"} << QStringList{"/r/a.wav", "/r/B.WAV"};
        QTest::newRow("stable for equal names")
            << QStringList{"/r/Teil2/Predigt.wav", "/r/Teil1/Predigt.wav", "/r/A.wav"}
            << QStringList{"/r/A.wav", "/r/Teil2/Predigt.wav", "/r/Teil1/Predigt.wav"};
        QTest::newRow("name, not folder, decides")
            << QStringList{"/a/z.wav", "/z/a.wav"} << QStringList{"/z/a.wav", "/a/z.wav"};
        // U+1F3B5 lies above U+FFFD as a code point, below it as UTF-16 surrogates.
        QTest::newRow("code points beyond the BMP")
            << QStringList{QString::fromUtf8("/r/\xF0\x9F\x8E\xB5.wav"),
                           QString::fromUtf8("/r/\xEF\xBF\xBD.wav")}
            << QStringList{QString::fromUtf8("/r/\xEF\xBF\xBD.wav"),
                           QString::fromUtf8("/r/\xF0\x9F\x8E\xB5.wav")};
    }

    void sort_entries() {
        QFETCH(QStringList, paths);
        QFETCH(QStringList, sorted);
        QList<FileEntry> entries = file_scan::entries_for_files(paths);
        file_scan::sort_entries(entries);
        QStringList result;
        for (const FileEntry& entry : entries) {
            result << entry.full_path;
            QVERIFY(entry.rel_dir.isEmpty());
        }
        QCOMPARE(result, sorted);
    }
};

QTEST_GUILESS_MAIN(TestFileScan)
#include "test_file_scan.moc"
