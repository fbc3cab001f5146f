#include "wavrel_converter/run/file_scan.h"
#include "wavrel_converter/run/recording_parts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <optional>

using namespace wavrel;
using converter::FileEntry;

namespace {

constexpr qint64 MIB = qint64(1) << 20;
constexpr qint64 GIB = qint64(1) << 30;

// One file as a recorder writes it: a broadcast extension with its time reference where the
// recorder keeps one, the format, and silence; `size` makes the file that large (sparse, so
// that a full 2 or 4 GiB part costs no disk) with the data chunk counting all of it.
struct Part {
    QString name;
    std::optional<qint64> time_reference = std::nullopt;
    qint64 frames = 4800;
    int sample_rate = 48000;
    qint64 size = 0;
};

template <typename T> QByteArray little_endian(T value) {
    QByteArray bytes(sizeof(T), '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray chunk(const char* id, const QByteArray& body) {
    return QByteArray(id, 4) + little_endian<quint32>(quint32(body.size())) + body;
}

// The broadcast extension (EBU Tech 3285): description, originator, reference, date and
// time, then the time reference as two 32-bit halves, and the rest left empty.
QByteArray bext(qint64 time_reference) {
    QByteArray body(256 + 32 + 32 + 10 + 8, '\0');
    body += little_endian<quint32>(quint32(time_reference & 0xffffffff));
    body += little_endian<quint32>(quint32(time_reference >> 32));
    body += QByteArray(2 + 64 + 10 + 180, '\0');
    return chunk("bext", body);
}

void write_part(const QString& path, const Part& part) {
    constexpr int channels = 2;
    constexpr int bytes_per_sample = 2;
    constexpr int block = channels * bytes_per_sample;
    QByteArray format;
    format += little_endian<quint16>(1) + little_endian<quint16>(channels);
    format += little_endian<quint32>(quint32(part.sample_rate));
    format += little_endian<quint32>(quint32(part.sample_rate * block));
    format += little_endian<quint16>(block) + little_endian<quint16>(8 * bytes_per_sample);
    QByteArray head =
        (part.time_reference ? bext(*part.time_reference) : QByteArray()) + chunk("fmt ", format);
    const qint64 header_size = 12 + head.size() + 8;
    const qint64 data_size =
        part.size > 0 ? (part.size - header_size) / block * block : part.frames * block;
    head += QByteArray("data", 4) + little_endian<quint32>(quint32(data_size));
    const QByteArray riff = QByteArray("RIFF", 4) +
                            little_endian<quint32>(quint32(4 + head.size() + data_size)) + "WAVE";
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(riff + head), riff.size() + head.size());
    QVERIFY(file.resize(header_size + data_size));
}

// The list as a folder pick shows it: each entry's file name, its parts after a "+".
QStringList joined_names(const QList<FileEntry>& entries) {
    QStringList names;
    for (const FileEntry& entry : entries) {
        QString shown = QFileInfo(entry.full_path).fileName();
        for (const QString& part : entry.continuation) {
            shown += " + " + QFileInfo(part).fileName();
        }
        names << shown;
    }
    return names;
}

QList<FileEntry> scanned(const QString& folder) {
    QList<FileEntry> entries = file_scan::find_wav_files(folder).files;
    file_scan::sort_entries(entries);
    return entries;
}

const qint64 DAY_AT_48K = qint64(48000) * 24 * 60 * 60;

} // namespace

Q_DECLARE_METATYPE(Part)

class TestRecordingParts : public QObject {
    Q_OBJECT

private slots:
    // When a recorder's second file continues its first: the time stamps meet, or the names
    // count on from a file the recorder stopped at its size limit. Two short recordings
    // numbered one after the other stay two recordings.
    void joining_rule_data() {
        QTest::addColumn<Part>("earlier");
        QTest::addColumn<Part>("later");
        QTest::addColumn<bool>("joined");
        const auto at = [](const QString& name, qint64 time_reference) {
            return Part{name, time_reference};
        };
        QTest::newRow("time stamps meet") << at("A.wav", 1000) << at("B.wav", 1000 + 4800) << true;
        QTest::newRow("time stamps a frame apart")
            << at("A.wav", 1000) << at("B.wav", 1000 + 4801) << true;
        QTest::newRow("gap in time")
            << at("A.wav", 1000) << at("B.wav", 1000 + 4800 + 48000) << false;
        QTest::newRow("overlap in time") << at("A.wav", 1000) << at("B.wav", 1000) << false;
        QTest::newRow("through midnight")
            << at("A.wav", DAY_AT_48K - 4800) << at("B.wav", 0) << true;
        QTest::newRow("time stamps meet, other rate")
            << at("A.wav", 1000) << Part{"B.wav", 1000 + 4800, 4800, 44100} << false;
        QTest::newRow("names count on, earlier full at 2 GiB")
            << Part{"ZOOM0001.WAV", {}, 0, 48000, 2 * GIB - 5 * MIB} << Part{"ZOOM0002.WAV"}
            << true;
        QTest::newRow("names count on, earlier full at 4 GiB")
            << Part{"00000001.WAV", {}, 0, 48000, 4 * GIB - 20 * MIB} << Part{"00000002.WAV"}
            << true;
        QTest::newRow("number inside the name")
            << Part{"TASCAM_0009S12.wav", {}, 0, 48000, 2 * GIB - MIB} << Part{"TASCAM_0010S12.wav"}
            << true;
        QTest::newRow("names count on, earlier small")
            << Part{"Predigt1.wav"} << Part{"Predigt2.wav"} << false;
        QTest::newRow("earlier full, names skip a number")
            << Part{"ZOOM0001.WAV", {}, 0, 48000, 2 * GIB - MIB} << Part{"ZOOM0003.WAV"} << false;
        QTest::newRow("earlier full, another name")
            << Part{"ZOOM0001.WAV", {}, 0, 48000, 2 * GIB - MIB} << Part{"ZOOX0002.WAV"} << false;
        QTest::newRow("earlier well below the limit")
            << Part{"ZOOM0001.WAV", {}, 0, 48000, 2 * GIB - 100 * MIB} << Part{"ZOOM0002.WAV"}
            << false;
        QTest::newRow("names count on, earlier full, other rate")
            << Part{"ZOOM0001.WAV", {}, 0, 48000, 2 * GIB - MIB}
            << Part{"ZOOM0002.WAV", {}, 4800, 44100} << false;
        QTest::newRow("time stamps meet, other folder")
            << at("A.wav", 1000) << at("Teil2/B.wav", 1000 + 4800) << false;
    }

    void joining_rule() {
        QFETCH(Part, earlier);
        QFETCH(Part, later);
        QFETCH(bool, joined);
        QTemporaryDir dir;
        write_part(dir.filePath(earlier.name), earlier);
        write_part(dir.filePath(later.name), later);
        const QString first = QFileInfo(earlier.name).fileName();
        const QString second = QFileInfo(later.name).fileName();
        const QStringList expected =
            joined ? QStringList{first + " + " + second} : QStringList{first, second};
        QCOMPARE(joined_names(recording_parts::join_parts(scanned(dir.path()))), expected);
    }

    // A card of two days: the list sorts by file name, so the parts of one folder's recording
    // have the other folder's files between them; each recording's parts are found in order,
    // the single recordings stay single, and splitting gives back one entry per file, each
    // part after the one it continues.
    void parts_between_other_folders_and_split_again() {
        QTemporaryDir dir;
        qint64 time = 0;
        for (const QString name : {"Tag1/ZOOM0001.WAV", "Tag1/ZOOM0002.WAV", "Tag1/ZOOM0003.WAV"}) {
            write_part(dir.filePath(name), {name, time});
            time += 4800;
        }
        write_part(dir.filePath("Tag2/ZOOM0001.WAV"), {"", 7 * 48000});
        write_part(dir.filePath("Tag2/ZOOM0002.WAV"), {"", 7 * 48000 + 4800});
        write_part(dir.filePath("Tag2/ZOOM0004.WAV"), {"", 9 * 48000});
        write_part(dir.filePath("Tag1/ZOOM0005.WAV"), {"", 20 * 48000});

        // As sort_entries orders them: by file name, equal names in the order of the walk.
        QList<FileEntry> entries;
        for (const QString name :
             {"Tag1/ZOOM0001.WAV", "Tag2/ZOOM0001.WAV", "Tag1/ZOOM0002.WAV", "Tag2/ZOOM0002.WAV",
              "Tag1/ZOOM0003.WAV", "Tag2/ZOOM0004.WAV", "Tag1/ZOOM0005.WAV"}) {
            entries.append({dir.filePath(name), name.left(4)});
        }
        const QList<FileEntry> joined = recording_parts::join_parts(entries);
        QCOMPARE(joined_names(joined),
                 (QStringList{"ZOOM0001.WAV + ZOOM0002.WAV + ZOOM0003.WAV",
                              "ZOOM0001.WAV + ZOOM0002.WAV", "ZOOM0004.WAV", "ZOOM0005.WAV"}));
        for (const FileEntry& entry : joined) {
            for (const QString& part : entry.continuation) {
                QCOMPARE(QFileInfo(part).path(), QFileInfo(entry.full_path).path());
            }
        }
        QVERIFY(recording_parts::has_joined_parts(joined));

        const QList<FileEntry> split = recording_parts::split_parts(joined);
        QStringList split_paths;
        for (const FileEntry& entry : split) {
            QVERIFY(entry.continuation.isEmpty());
            QCOMPARE(entry.rel_dir, QFileInfo(entry.full_path).dir().dirName());
            split_paths << QDir(dir.path()).relativeFilePath(entry.full_path);
        }
        QCOMPARE(split_paths,
                 (QStringList{"Tag1/ZOOM0001.WAV", "Tag1/ZOOM0002.WAV", "Tag1/ZOOM0003.WAV",
                              "Tag2/ZOOM0001.WAV", "Tag2/ZOOM0002.WAV", "Tag2/ZOOM0004.WAV",
                              "Tag1/ZOOM0005.WAV"}));
        QVERIFY(!recording_parts::has_joined_parts(split));
        // Joining what was split finds the same recordings.
        QCOMPARE(joined_names(recording_parts::join_parts(split)), joined_names(joined));
    }

    void shown_name_data() {
        QTest::addColumn<QStringList>("parts");
        QTest::addColumn<QString>("shown");
        QTest::newRow("one file") << QStringList{} << "ZOOM0001.WAV";
        QTest::newRow("one further part")
            << QStringList{"/k/ZOOM0002.WAV"} << "ZOOM0001.WAV + 1 Teil";
        QTest::newRow("two further parts")
            << QStringList{"/k/ZOOM0002.WAV", "/k/ZOOM0003.WAV"} << "ZOOM0001.WAV + 2 Teile";
    }

    void shown_name() {
        QFETCH(QStringList, parts);
        QFETCH(QString, shown);
        QCOMPARE(recording_parts::shown_name({"/k/ZOOM0001.WAV", "", parts}), shown);
    }
};

QTEST_GUILESS_MAIN(TestRecordingParts)
#include "test_recording_parts.moc"
