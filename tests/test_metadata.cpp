/*
 * Exercises the naming, folder-parsing and tagging functions of wavrel::metadata against fixed
 * expectations, most of them given as data rows. The naming tests compare plain strings. The
 * tagging tests take a real file made by ffmpeg, tag it and read the tags back with the readers in
 * the test namespace, so they judge what landed on disk. The initial slot has to run first,
 * because it makes the WAV and the MP3 that later slots copy or encode. TagFileStream is also
 * driven directly on raw bytes and on a full disk, away from any audio format.
 */
#include "id3_snapshot.h"
#include "test_support.h"
#include "wavrel_converter/common/error.h"
#include "wavrel_converter/tags/metadata.h"
#include "wavrel_converter/tags/tag_file_stream.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cerrno>

using namespace wavrel;
using test::error_text;
using namespace wavrel::metadata;

namespace {

// A file that cannot be opened gives an empty array instead of an error, so a comparison with it
// fails as long as the other side holds bytes.
QByteArray file_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A small picture in the given format; the colour tells two covers apart.
QString make_image(const QString& path, const char* format, Qt::GlobalColor colour = Qt::red) {
    // Sixteen by sixteen pixels of one colour are enough: the tests compare encoded bytes, and two
    // colours give different bytes in the same format.
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(colour);
    // The format is passed on explicitly, so the extension does not decide what is written.
    // cover_picture depends on this when it stores PNG data under cover.gif or under a name with
    // no extension. A failure throws, since the QVERIFY macros return without a value and cannot
    // be used in a function that returns a string.
    if (!image.save(path, format)) {
        throw std::runtime_error("could not write " + path.toStdString());
    }
    return path;
}

} // namespace

// Qt Test runs each slot that has a partner ending in _data once per row of that partner's table.
// The members live across rows and slots, so a file left by one row is still there for the next.
class TestMetadata : public QObject {
    Q_OBJECT

private:
    // Holds the files made by the tests, apart from those in a test's own temporary folder, and
    // removes them when the test object is destroyed.
    QTemporaryDir dir_;
    // Set by initTestCase and from then on just a source for fresh_mp3; tagging it directly would
    // change the starting point of later tests.
    QString encoded_mp3_;
    // Shared by fresh_mp3 and vorbis_comments and never reset, so no number is used twice in a
    // run, whichever rows run.
    int copies_ = 0;

    // A fresh copy of an MP3 as the encoder left it: title, date and composer frames of
    // its own, besides the encoder's TSSE.
    QString fresh_mp3() {
        // Incremented before use, so the first copy is copy1.mp3. The new number matters because
        // QFile::copy refuses to overwrite an existing file and would answer false.
        const QString copy = dir_.filePath(QString("copy%1.mp3").arg(++copies_));
        if (!QFile::copy(encoded_mp3_, copy)) {
            throw std::runtime_error("could not copy the MP3 fixture");
        }
        return copy;
    }

private slots:
    // Qt Test calls this slot once before the tests; if a check in it fails, the test slots are
    // not run.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        const QString wav = dir_.filePath("sine.wav");
        // The WAV stays in the folder after the MP3 is made, because vorbis_comments encodes its
        // FLAC and Ogg files from it.
        test::make_wav(wav);
        encoded_mp3_ = dir_.filePath("encoded.mp3");
        // The three fields serve different checks: the title must be replaced, the date must be
        // replaced or removed, and the composer, which the tagging calls do not receive, must
        // survive.
        test::run_tool("ffmpeg",
                       {"-v", "error", "-i", wav, "-c:a", "libmp3lame", "-metadata", "title=Alt",
                        "-metadata", "date=1999", "-metadata", "composer=Bach", encoded_mp3_});
    }

    void date_part_data() {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("expected");
        // The form is two digits each for year, month and day, then the German weekday in two
        // letters: 6 April 2026 is a Monday, hence 260406 and Mo.
        QTest::newRow("Monday") << QDate(2026, 4, 6) << "260406Mo";
        QTest::newRow("Wednesday") << QDate(2025, 12, 24) << "251224Mi";
        QTest::newRow("Thursday") << QDate(2026, 1, 1) << "260101Do";
        QTest::newRow("Saturday") << QDate(2026, 4, 4) << "260404Sa";
        QTest::newRow("Sunday") << QDate(2026, 4, 5) << "260405So";
        QTest::newRow("year 2009 keeps its zero") << QDate(2009, 3, 3) << "090303Di";
        // The century is dropped, so 2100 becomes 00, the same as 2000 would; the weekday is still
        // worked out from the full year.
        QTest::newRow("Friday 2100") << QDate(2100, 10, 29) << "001029Fr";
    }

    void date_part() {
        QFETCH(QDate, date);
        QFETCH(QString, expected);
        QCOMPARE(generate_date_part(date), expected);
    }

    void folder_name_data() {
        QTest::addColumn<QString>("date_part");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("expected");
        QTest::newRow("with event") << "260406Mo"
                                    << "Gemeindefest"
                                    << "260406Mo Gemeindefest";
        QTest::newRow("empty event") << "260406Mo"
                                     << ""
                                     << "260406Mo";
        // Only an empty event drops the separator. Two blanks count as text, so the result ends in
        // three: the separator and the two given.
        QTest::newRow("blanks are an event") << "260406Mo"
                                             << "  "
                                             << "260406Mo   ";
        // The separator depends on the event alone, so an empty date part leaves a leading blank.
        QTest::newRow("empty date part") << ""
                                         << "x"
                                         << " x";
        // Characters that a file system may refuse, such as the slash, pass through unchanged; a
        // caller that creates a folder from the result cannot count on them being replaced here.
        QTest::newRow("no character replaced") << "260406Mo"
                                               << "A/B: C?"
                                               << "260406Mo A/B: C?";
    }

    void folder_name() {
        QFETCH(QString, date_part);
        QFETCH(QString, event);
        QFETCH(QString, expected);
        QCOMPARE(generate_folder_name(date_part, event), expected);
    }

    void album_name_data() {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("expected");
        // Unlike the folder name, the album has day, month and four-digit year with dots and no
        // weekday.
        QTest::newRow("with event") << QDate(2026, 4, 6) << "Gemeindefest"
                                    << "06.04.2026 Gemeindefest";
        QTest::newRow("empty event") << QDate(2026, 4, 6) << ""
                                     << "06.04.2026";
        QTest::newRow("blanks are an event") << QDate(2026, 4, 6) << " "
                                             << "06.04.2026  ";
        QTest::newRow("four-digit year") << QDate(2009, 11, 30) << "Jugend"
                                         << "30.11.2009 Jugend";
    }

    void album_name() {
        QFETCH(QDate, date);
        QFETCH(QString, event);
        QFETCH(QString, expected);
        QCOMPARE(generate_album_name(date, event), expected);
    }

    void today_forms_use_the_local_date() {
        // The date is taken before and after the calls because midnight may pass in between;
        // either day is then a right answer.
        const QDate before = QDate::currentDate();
        const QString date_part = generate_date_part();
        const QString album = generate_album_name("Fest");
        const QDate after = QDate::currentDate();
        // The two strings are checked separately, since midnight may also fall between the two
        // calls and give them different days.
        QVERIFY(date_part == generate_date_part(before) || date_part == generate_date_part(after));
        QVERIFY(album == generate_album_name(before, "Fest") ||
                album == generate_album_name(after, "Fest"));
    }

    void event_from_folder_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("date_part");
        QTest::addColumn<QString>("event");
        // The folder must begin with six digits and a weekday, eight characters together. What
        // follows, with blanks trimmed at both ends, is the event.
        QTest::newRow("date part and event") << "/rec/260406Mo Gemeindefest/a.wav"
                                             << "260406Mo"
                                             << "Gemeindefest";
        QTest::newRow("date part alone") << "/rec/260406Mo/a.wav"
                                         << "260406Mo"
                                         << "";
        // The split is by position, not at a blank, so the event may follow the weekday directly.
        QTest::newRow("no separator") << "/rec/260406MoGemeindefest/a.wav"
                                      << "260406Mo"
                                      << "Gemeindefest";
        QTest::newRow("blanks around the event") << "/rec/260406Mo   Predigt  /a.wav"
                                                 << "260406Mo"
                                                 << "Predigt";
        // The match is exact: MO is not Mo, and a failed match empties both fields, so no half
        // result such as a date part without a weekday comes back.
        QTest::newRow("weekday case must match") << "/rec/260406MO Gemeindefest/a.wav"
                                                 << ""
                                                 << "";
        QTest::newRow("fewer than six digits") << "/rec/2604Mo Gemeindefest/a.wav"
                                               << ""
                                               << "";
        // Digits are checked for being digits, not for forming a date, so month 99 and day 99
        // pass. The caller must not assume that the date part can be turned into a QDate.
        QTest::newRow("date not validated") << "/rec/999999So x/a.wav"
                                            << "999999So"
                                            << "x";
        QTest::newRow("seven characters") << "/rec/260406M/a.wav"
                                          << ""
                                          << "";
        QTest::newRow("unknown weekday") << "/rec/260406Xy Fest/a.wav"
                                         << ""
                                         << "";
        QTest::newRow("file at the root") << "/a.wav"
                                          << ""
                                          << "";
        QTest::newRow("bare file name") << "a.wav"
                                        << ""
                                        << "";
        QTest::newRow("relative folder") << "260406Mo Fest/a.wav"
                                         << "260406Mo"
                                         << "Fest";
        // The file's parent is Teil 1, which has no date part; the dated folder one level higher
        // is not searched.
        QTest::newRow("only the direct folder counts") << "/rec/260406Mo Fest/Teil 1/a.wav"
                                                       << ""
                                                       << "";
        // Unicode: digits of any script, superscripts, and characters beyond the Basic
        // Multilingual Plane counted as one.
        QTest::newRow("superscript two is a digit") << QString::fromUtf8("/rec/²60406Mo Fest/a.wav")
                                                    << QString::fromUtf8("²60406Mo") << "Fest";
        QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("/rec/٢٦٠٤٠٦Di Fest/a.wav")
                                             << QString::fromUtf8("٢٦٠٤٠٦Di") << "Fest";
        // Each of these digits takes two UTF-16 units in a QString, so the eight-character date
        // part is 6 * 2 + 2 = 14 units long. Cutting at unit 8 would end after the fourth digit.
        QTest::newRow("digits beyond the BMP")
            << QString::fromUtf8("/rec/𝟐𝟔𝟎𝟒𝟎𝟔Mi/a.wav") << QString::fromUtf8("𝟐𝟔𝟎𝟒𝟎𝟔Mi") << "";
        // With one wide digit the date part is 5 + 2 + 2 = 9 units, so the cut cannot be a choice
        // between two fixed lengths.
        QTest::newRow("one digit beyond the BMP") << QString::fromUtf8("/rec/26040𝟔Do Fest/a.wav")
                                                  << QString::fromUtf8("26040𝟔Do") << "Fest";
        // Unicode gives the superscript two a digit value but the fraction and the Roman numeral
        // just a numeric one, so a test for "is a number" would accept too much.
        QTest::newRow("vulgar fraction is no digit")
            << QString::fromUtf8("/rec/½60406Mo Fest/a.wav") << ""
            << "";
        QTest::newRow("Roman numeral is no digit")
            << QString::fromUtf8("/rec/Ⅻ0406Mo Fest/a.wav") << ""
            << "";
        // The ideographic space in front and the no-break space behind are trimmed, while the
        // ordinary blank inside the event stays.
        QTest::newRow("Unicode blanks trimmed")
            << QString::fromUtf8("/rec/260406Mo\u3000Fest 🎵\u00a0/a.wav") << "260406Mo"
            << QString::fromUtf8("Fest 🎵");
    }

    void event_from_folder() {
        QFETCH(QString, path);
        QFETCH(QString, date_part);
        QFETCH(QString, event);
        const DatedEvent found = extract_event_from_folder(path);
        QCOMPARE(found.date_part, date_part);
        QCOMPARE(found.event, event);
    }

    void text_frames_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("album");
        QTest::addColumn<int>("track");
        QTest::addColumn<QString>("year");
        QTest::addColumn<QString>("expected_artist");
        QTest::addColumn<QString>("expected_album");
        QTest::addColumn<QString>("expected_track");

        // Greek letters and an emoji do not fit into Latin-1, so these values survive only in a
        // Unicode encoding.
        QTest::newRow("all given, beyond Latin-1")
            << QString::fromUtf8("Predigt Größe 🎵") << QString::fromUtf8("Chor Ελλάδα") << "Ostern"
            << 1 << "2026" << QString::fromUtf8("Chor Ελλάδα") << "Ostern"
            << "1";
        // An empty artist or album is replaced by a German placeholder, so these two frames are
        // present in each row.
        QTest::newRow("empty artist") << "T"
                                      << ""
                                      << "A" << 3 << "2026"
                                      << "Unbekannt"
                                      << "A"
                                      << "3";
        QTest::newRow("empty album") << "T"
                                     << "K"
                                     << "" << 3 << "2026"
                                     << "K"
                                     << "Unbekanntes Album"
                                     << "3";
        // As with events, only the empty string triggers the placeholder; blanks are written as
        // they are.
        QTest::newRow("blanks are not empty") << "T"
                                              << " "
                                              << "  " << 3 << "2026"
                                              << " "
                                              << "  "
                                              << "3";
        QTest::newRow("track 12, empty year") << "T"
                                              << "K"
                                              << "A" << 12 << ""
                                              << "K"
                                              << "A"
                                              << "12";
    }

    void text_frames() {
        QFETCH(QString, title);
        QFETCH(QString, artist);
        QFETCH(QString, album);
        QFETCH(int, track);
        QFETCH(QString, year);
        QFETCH(QString, expected_artist);
        QFETCH(QString, expected_album);
        QFETCH(QString, expected_track);
        const QString mp3 = fresh_mp3();

        apply_id3_tags(mp3, title, artist, album, track, year);

        const test::Id3Snapshot tag = test::read_id3(mp3);
        // The 4 stands for ID3v2.4, the version that has the TDRC frame checked below and allows
        // UTF-8 text.
        QCOMPARE(tag.version, 4);
        QCOMPARE(tag.texts.value("TIT2"), QStringList{title}); // replaces the encoder's "Alt"
        QCOMPARE(tag.texts.value("TPE1"), QStringList{expected_artist});
        QCOMPARE(tag.texts.value("TALB"), QStringList{expected_album});
        QCOMPARE(tag.texts.value("TRCK"), QStringList{expected_track});
        // An empty year replaces the encoder's date by no frame at all.
        QCOMPARE(tag.texts.value("TDRC"), year.isEmpty() ? QStringList{} : QStringList{year});
        QCOMPARE(tag.non_utf8_text_frames, QStringList{});
        QVERIFY(tag.pictures.isEmpty());
    }

    void frames_of_other_tools_are_kept() {
        const QString mp3 = fresh_mp3();
        // The encoder's text differs between installations of ffmpeg, so it is read from the copy
        // before tagging instead of being written here as a constant.
        const QString encoder = test::read_id3(mp3).text("TSSE");
        // Without this check a missing TSSE frame could compare as empty before and after, and the
        // test would pass without proving anything.
        QVERIFY(!encoder.isEmpty());

        apply_id3_tags(mp3, "T", "K", "A", 1, "2026", make_image(dir_.filePath("k.png"), "PNG"));

        const test::Id3Snapshot tag = test::read_id3(mp3);
        QCOMPARE(tag.text("TCOM"), QString("Bach"));
        QCOMPARE(tag.text("TSSE"), encoder);
    }

    void cover_picture_data() {
        QTest::addColumn<QString>("file_name");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QString>("mime_type");
        // The MIME type follows the file name's extension: png in either case gives image/png, and
        // the other names here give image/jpeg whatever the bytes are.
        QTest::newRow("png") << "cover.png" << QByteArray("PNG") << "image/png";
        QTest::newRow("PNG in capitals") << "COVER.PNG" << QByteArray("PNG") << "image/png";
        QTest::newRow("jpeg") << "cover.jpeg" << QByteArray("JPEG") << "image/jpeg";
        QTest::newRow("jpg") << "cover.jpg" << QByteArray("JPEG") << "image/jpeg";
        // PNG data under a gif name shows that the content is not consulted for the type; it is
        // still embedded and labelled image/jpeg.
        QTest::newRow("gif") << "cover.gif" << QByteArray("PNG") << "image/jpeg";
        QTest::newRow("PNG without extension") << "cover" << QByteArray("PNG") << "image/jpeg";
        // The dot belongs to the folder. Looking for the last dot in the whole path would find
        // png/titel, so the extension has to come from the file name alone.
        QTest::newRow("png in a dotted folder")
            << "bilder.png/titel" << QByteArray("PNG") << "image/jpeg";
    }

    void cover_picture() {
        QFETCH(QString, file_name);
        QFETCH(QByteArray, format);
        QFETCH(QString, mime_type);
        const QString cover = dir_.filePath("covers/" + file_name);
        // Saving an image does not create folders, and the dotted-folder row needs one more level
        // than the others.
        QVERIFY(QDir().mkpath(QFileInfo(cover).absolutePath()));
        make_image(cover, format.constData());
        const QString mp3 = fresh_mp3();

        apply_id3_tags(mp3, "T", "K", "A", 1, "2026", cover);

        const test::Id3Snapshot tag = test::read_id3(mp3);
        QCOMPARE(tag.pictures.size(), 1);
        const test::Id3Picture& picture = tag.pictures.first();
        QCOMPARE(picture.mime_type, mime_type);
        // Type 3 is the front cover in the ID3 picture frame.
        QCOMPARE(picture.type, 3);
        QCOMPARE(picture.description, QString("Cover"));
        QVERIFY(picture.utf8);
        // The file's own bytes are embedded; decoding and encoding the picture again would break
        // this equality.
        QCOMPARE(picture.data, file_bytes(cover));
    }

    // Covers that are no ordinary picture file are refused before anything reads them
    // whole: a device never ends, a pipe blocks, a huge picture makes the MP3 unreadable,
    // text is no picture. The German message names the file and what is wrong.
    void unusable_cover_is_refused_data() { test::unusable_cover_rows(true); }

    void unusable_cover_is_refused() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        // Some kinds cannot be made on each system, so the helper names the reason and the row is
        // skipped rather than failed.
        if (const QString reason = test::unusable_cover_missing_reason(kind); !reason.isEmpty()) {
            QSKIP(qPrintable(reason));
        }
        const QTemporaryDir folder;
        const QString cover = test::make_unusable_cover(folder.path(), kind);
        // load_cover is called directly, without an MP3, so the error can come from nothing but
        // the reading of the cover.
        const QString text = error_text([&] { load_cover(cover); });
        QVERIFY2(text.startsWith("Das Cover-Bild " + message), qPrintable(text));
        QVERIFY2(text.contains(QDir::toNativeSeparators(cover)), qPrintable(text));
    }

    // An existing cover that is no picture still leaves the text frames saved.
    void unusable_cover_fails_after_the_text_frames() {
        const QString mp3 = fresh_mp3();
        const QString cover = test::make_unusable_cover(dir_.path(), "text");
        // The tagging call has to throw, yet its text frames must already be on disk: a caller
        // that catches the error has a tagged file without a cover, not an untouched one.
        const QString text =
            error_text([&] { apply_id3_tags(mp3, "Titel", "K", "A", 1, "2026", cover); });
        QVERIFY2(text.contains("kein lesbares Bild"), qPrintable(text));
        const test::Id3Snapshot tag = test::read_id3(mp3);
        QCOMPARE(tag.text("TIT2"), QString("Titel"));
        QVERIFY(tag.pictures.isEmpty());
    }

    void usable_cover_is_read_unchanged_data() {
        QTest::addColumn<QString>("file_name");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QString>("mime_type");
        QTest::newRow("PNG") << "klein.png" << QByteArray("PNG") << "image/png";
        QTest::newRow("JPEG") << "klein.jpg" << QByteArray("JPEG") << "image/jpeg";
    }

    void usable_cover_is_read_unchanged() {
        QFETCH(QString, file_name);
        QFETCH(QByteArray, format);
        QFETCH(QString, mime_type);
        const QString path = make_image(dir_.filePath(file_name), format.constData());
        const CoverImage cover = load_cover(path);
        QCOMPARE(cover.data, file_bytes(path));
        QCOMPARE(cover.mime_type, mime_type);
    }

    void missing_cover_is_skipped_silently_data() {
        QTest::addColumn<QString>("cover");
        QTest::newRow("nothing at the path") << "fehlt/cover.png";
        QTest::newRow("no path") << "";
    }

    void missing_cover_is_skipped_silently() {
        QFETCH(QString, cover);
        const QString mp3 = fresh_mp3();
        // An empty path is passed on as it is, because filePath with an empty name would give the
        // temporary folder itself, and a folder is refused as a cover instead of being skipped.
        apply_id3_tags(mp3, "Titel", "K", "A", 1, "2026",
                       cover.isEmpty() ? cover : dir_.filePath(cover));
        const test::Id3Snapshot tag = test::read_id3(mp3);
        QCOMPARE(tag.text("TIT2"), QString("Titel"));
        QVERIFY(tag.pictures.isEmpty());
    }

    void second_tagging_replaces_only_the_cover() {
        const QString mp3 = fresh_mp3();
        const QByteArray back = file_bytes(make_image(dir_.filePath("back.png"), "PNG", Qt::blue));
        // This picture has another description, which is what separates it from the tagger's own
        // Cover picture.
        test::add_id3_picture(mp3, QString::fromUtf8("Rückseite"), back);
        // The two covers differ in format as well as colour, so the check sees whether data and
        // MIME type were exchanged together.
        const QString first = make_image(dir_.filePath("first.png"), "PNG", Qt::red);
        const QString second = make_image(dir_.filePath("second.jpg"), "JPEG", Qt::green);

        apply_id3_tags(mp3, "T", "K", "A", 1, "2026", first);
        apply_id3_tags(mp3, "T", "K", "A", 1, "2026", second);

        const test::Id3Snapshot tag = test::read_id3(mp3);
        // Two means the back picture and the second cover. Three would mean that the first cover
        // was left in place.
        QCOMPARE(tag.pictures.size(), 2);
        // Pictures are told apart by description, so the test does not depend on their order in
        // the tag.
        for (const test::Id3Picture& picture : tag.pictures) {
            if (picture.description == "Cover") {
                QCOMPARE(picture.data, file_bytes(second));
                QCOMPARE(picture.mime_type, QString("image/jpeg"));
            } else {
                QCOMPARE(picture.description, QString::fromUtf8("Rückseite"));
                QCOMPARE(picture.data, back);
            }
        }
    }

    // The stream that makes room for a grown tag leaves the file as TagLib's own would:
    // the bytes at start replaced by the data, everything else in its order, also when
    // the rest moves in several pieces; a removed block likewise. The length it answers is
    // the file's.
    void tag_stream_insert_data() {
        QTest::addColumn<int>("file_size");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("replace");
        QTest::addColumn<int>("data_size"); // -1: the block is removed
        const int mib = 1 << 20;
        QTest::newRow("grows a small file") << 5000 << 10 << 45 << 1500;
        // The file grows by 70000 - 45 = 69955 bytes, and 2097230 bytes behind the replaced block
        // have to move back. Old and new place overlap, so writing before the bytes ahead are read
        // would destroy them.
        QTest::newRow("grows, the rest in three pieces") << 2 * mib + 123 << 0 << 45 << 70000;
        // Nothing is replaced, and the shift of 1048587 bytes is larger than the 1048580 bytes
        // behind position 3, so the moved bytes land wholly beyond their old place.
        QTest::newRow("grows by more than a piece") << mib + 7 << 3 << 0 << mib + 11;
        // Start equals the file size, so there is nothing to move and the insertion is a plain
        // append.
        QTest::newRow("grows at the end") << 4096 << 4096 << 0 << 100;
        // With equal sizes the bytes behind the block must stay where they are and the length
        // stays 5000.
        QTest::newRow("same size") << 5000 << 10 << 200 << 200;
        // The bytes behind the block move forward by 1455, and the file must also be cut to 3545
        // bytes, or its old end would remain as a tail.
        QTest::newRow("shrinks") << 5000 << 10 << 1500 << 45;
        QTest::newRow("shrinks, the rest in three pieces") << 2 * mib + 123 << 0 << 70000 << 45;
        QTest::newRow("removes a block, the rest in three pieces")
            << 2 * mib + 123 << 10 << 70000 << -1;
    }

    void tag_stream_insert() {
        QFETCH(int, file_size);
        QFETCH(int, start);
        QFETCH(int, replace);
        QFETCH(int, data_size);
        QByteArray content(file_size, Qt::Uninitialized);
        for (int i = 0; i < file_size; ++i) {
            // The multiple of 7 alone repeats after 256 bytes; the slowly growing second term
            // breaks that. Byte 0 is 0 and byte 256 is 1793, which is 1 modulo 256, so a block put
            // in the wrong place shows up.
            content[i] = char(i * 7 + i / 251);
        }
        // The -1 of the removal row becomes an empty array, so the same replace call below gives
        // the expected bytes for removal too.
        const QByteArray data(std::max(data_size, 0), 'T');
        const QString path = dir_.filePath("stream.bin");
        {
            // The inner block closes the file, so its content is written out before the stream
            // opens the same path.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(content), qint64(file_size));
        }
        qint64 length = 0;
        {
            metadata::TagFileStream stream(path);
            QVERIFY(stream.isOpen() && !stream.readOnly());
            if (data_size < 0) {
                stream.removeBlock(metadata::TagFileStream::Offset(start),
                                   metadata::TagFileStream::Size(replace));
            } else {
                stream.insert(TagLib::ByteVector(data.constData(), unsigned(data.size())),
                              metadata::TagFileStream::Offset(start),
                              metadata::TagFileStream::Size(replace));
            }
            // The length is asked while the stream is still open; the block then ends and closes
            // it before the file is read back.
            length = stream.checked_length();
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Replace changes an array in place, so it works on a copy and content keeps the original
        // bytes.
        const QByteArray expected = QByteArray(content).replace(start, replace, data);
        const QByteArray written = file.readAll();
        QCOMPARE(written.size(), expected.size());
        QVERIFY(written == expected);
        QCOMPARE(length, qint64(expected.size()));
    }

    // On a full disk the writes of a tag rewrite fail. The stream tells so with the system's
    // reason, where TagLib's own would leave a file cut off behind a save that reports
    // success.
    void tag_stream_tells_a_full_disk_data() {
        QTest::addColumn<bool>("grown_tag");
        QTest::newRow("a grown tag moves the audio back") << true;
        QTest::newRow("a write past the end") << false;
    }

    void tag_stream_tells_a_full_disk() {
        QFETCH(bool, grown_tag);
        QTemporaryDir folder;
        // Declared after the folder and before the stream, so destruction runs in the order
        // stream, disk, folder, and the stream no longer has its file open when the disk goes.
        test::SmallDisk disk(folder.path());
        if (!disk.mounted()) {
            QSKIP(qPrintable(disk.reason()));
        }
        const QString path = folder.filePath("voll.flac");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The file has to be written before the disk is filled, or there would be no room for
            // it.
            QCOMPARE(file.write(QByteArray(200 * 1024, 'A')), qint64(200 * 1024));
        }
        disk.fill("filler");

        metadata::TagFileStream stream(path);
        QVERIFY(stream.isOpen());
        const TagLib::ByteVector tag(64 * 1024, 'T');
        if (grown_tag) {
            // Replacing 100 bytes by 65536 needs 65436 more bytes than the file has, which the
            // filled disk cannot give.
            stream.insert(tag, 0, 100);
        } else {
            // Writing at the end reaches the failure through writeBlock alone, with no bytes to
            // move.
            stream.seek(0, TagLib::IOStream::End);
            stream.writeBlock(tag);
        }
        // Insert and writeBlock above are not expected to throw; the stream has to remember the
        // failed write, and checked_length reports it. Code that saves through this stream must
        // therefore ask for the checked length afterwards, or the failure goes unnoticed.
        QCOMPARE(error_text([&] { stream.checked_length(); }),
                 "Die Tags konnten nicht vollständig geschrieben werden: " + system_reason(ENOSPC));
    }

    // FLAC and Ogg Vorbis results carry the MP3's fields, with its fallbacks, as Vorbis
    // comments and the cover as the front-cover picture, read back by mutagen. The
    // encoder's own comments stay; its title is replaced; a second tagging replaces the
    // cover instead of adding one.
    void vorbis_comments_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("album");
        QTest::addColumn<int>("track");
        QTest::addColumn<QString>("year");
        QTest::addColumn<QString>("expected_artist");
        QTest::addColumn<QString>("expected_album");
        QTest::addColumn<QString>("expected_track");
        for (const QString format : {"flac", "ogg"}) {
            QTest::addRow("%s, all given", qPrintable(format))
                << format << QString::fromUtf8("Chor Ελλάδα") << "Ostern" << 7 << "2026"
                << QString::fromUtf8("Chor Ελλάδα") << "Ostern"
                << "7";
            // Track 0 and an empty year mean that the comment is left out, while an empty artist
            // and album still get their placeholders.
            QTest::addRow("%s, fallbacks, no track, no year", qPrintable(format))
                << format << ""
                << "" << 0 << ""
                << "Unbekannt"
                << "Unbekanntes Album"
                << "";
        }
    }

    void vorbis_comments() {
        QFETCH(QString, format);
        QFETCH(QString, artist);
        QFETCH(QString, album);
        QFETCH(int, track);
        QFETCH(QString, year);
        QFETCH(QString, expected_artist);
        QFETCH(QString, expected_album);
        QFETCH(QString, expected_track);
        const QString file = dir_.filePath(QString("vorbis%1.%2").arg(++copies_).arg(format));
        // The name must be new, because ffmpeg is not told to overwrite and would not simply
        // replace an existing file.
        test::run_tool("ffmpeg", {"-v", "error", "-i", dir_.filePath("sine.wav"), "-metadata",
                                  "title=Alt", "-metadata", "composer=Bach", file});
        const QString first_cover = make_image(dir_.filePath("erstes.png"), "PNG", Qt::blue);
        const QString cover = make_image(dir_.filePath("titel.jpg"), "JPEG");
        const QString title = QString::fromUtf8("Predigt Größe 🎵");

        // The first pass leaves another title and a blue PNG cover, so the checks below can tell a
        // replaced value from one that was added beside it.
        apply_tags(file, format, "Vorher", artist, album, track, year, load_cover(first_cover));
        apply_tags(file, format, title, artist, album, track, year, load_cover(cover));

        const test::VorbisTags tags = test::read_vorbis_tags(file);
        // An empty expectation means no such comment at all, which is an empty list and not a list
        // holding one empty string.
        const auto values = [](const QString& value) {
            return value.isEmpty() ? QStringList{} : QStringList{value};
        };
        QCOMPARE(tags.comments.value("TITLE"), QStringList{title});
        QCOMPARE(tags.comments.value("ARTIST"), QStringList{expected_artist});
        QCOMPARE(tags.comments.value("ALBUM"), QStringList{expected_album});
        QCOMPARE(tags.comments.value("TRACKNUMBER"), values(expected_track));
        QCOMPARE(tags.comments.value("DATE"), values(year));
        // The composer is not among the arguments of apply_tags, so it must outlast both passes.
        QCOMPARE(tags.comments.value("COMPOSER"), QStringList{"Bach"});
        QCOMPARE(tags.pictures.size(), 1);
        QCOMPARE(tags.pictures[0].type, 3);
        QCOMPARE(tags.pictures[0].mime_type, QString("image/jpeg"));
        QCOMPARE(tags.pictures[0].data, file_bytes(cover));
    }

    void unreadable_mp3_fails_with_its_path() {
        const QString missing = dir_.filePath("fehlt.mp3");
        const QString message =
            error_text([&] { apply_id3_tags(missing, "T", "K", "A", 1, "2026"); });
        QVERIFY2(message.contains(QDir::toNativeSeparators(missing)), qPrintable(message));
    }

    void cover_that_is_a_folder_fails_after_the_text_frames() {
        const QString mp3 = fresh_mp3();
        // The name ends in .png but a folder stands there. Since something exists at the path,
        // this is an error and not the silent skip of a missing cover.
        const QString folder = dir_.filePath("ordner.png");
        QVERIFY(QDir().mkpath(folder));

        const QString message =
            error_text([&] { apply_id3_tags(mp3, "Titel", "K", "A", 1, "2026", folder); });

        QVERIFY2(message.contains(QDir::toNativeSeparators(folder)), qPrintable(message));
        // Read after the failure, this shows that the text frames were saved and no picture was
        // left behind.
        const test::Id3Snapshot tag = test::read_id3(mp3);
        QCOMPARE(tag.text("TIT2"), QString("Titel"));
        QVERIFY(tag.pictures.isEmpty());
    }
};

// Runs the slots under a QCoreApplication, without a display; QImage, the one graphics class used
// here, works without a GUI application.
QTEST_GUILESS_MAIN(TestMetadata)
#include "test_metadata.moc"
