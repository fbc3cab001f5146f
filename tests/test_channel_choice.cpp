// What the front ends offer for recordings without channel positions: which channel counts a
// list holds, the choices offered for a count, and how a choice is remembered.

#include "test_support.h"
#include "wavrel_converter/run/channel_choice.h"
#include "wavrel_converter/storage/config.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <stop_token>

using namespace wavrel;
using converter::FileEntry;

class TestChannelChoice : public QObject {
    Q_OBJECT

private:
    // Before the configuration folder is first used.
    test::TemporaryHome home_;
    QTemporaryDir dir_;

    QString path(const QString& name) const { return dir_.filePath(name); }

private slots:
    void initTestCase() { config::initialize(); }

    // Desk multitracks count by their channel count, each with its first recording in list
    // order; stereo, a 5.1 recording that names its positions and a file that is no WAV are
    // no such recordings.
    void unassigned_channels_of_a_list() {
        test::make_wav(path("stereo.wav"));
        test::make_wav(path("surround.wav"), 1.0, 48000, 6);
        test::make_desk_wav(path("x32_a.wav"), QList<int>(16, 440), 0.1);
        test::make_desk_wav(path("x32_b.wav"), QList<int>(16, 440), 0.1);
        test::make_desk_wav(path("vier.wav"), {200, 300, 400, 500}, 0.1);
        QFile text(path("notiz.wav"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("keine Aufnahme");
        text.close();
        const QList<FileEntry> entries{{path("stereo.wav"), {}}, {path("notiz.wav"), {}},
                                       {path("x32_a.wav"), {}},  {path("surround.wav"), {}},
                                       {path("vier.wav"), {}},   {path("x32_b.wav"), {}},
                                       {path("fehlt.wav"), {}}};

        const QMap<int, QString> found = channel_choice::unassigned_channels(entries);
        QCOMPARE(found, (QMap<int, QString>{{4, path("vier.wav")}, {16, path("x32_a.wav")}}));

        // A dialog closed before the list was read: nothing more is read.
        std::stop_source stopped;
        stopped.request_stop();
        QCOMPARE(channel_choice::unassigned_channels(entries, stopped.get_token()),
                 (QMap<int, QString>{}));
    }

    void offered_choices_data() {
        QTest::addColumn<int>("channels");
        QTest::addColumn<QStringList>("offered");
        QTest::newRow("four") << 4 << QStringList{"alle", "1+2", "3+4", "1", "2", "3", "4"};
        // The last channel of an odd count has no partner.
        QTest::newRow("five") << 5 << QStringList{"alle", "1+2", "3+4", "1", "2", "3", "4", "5"};
    }

    void offered_choices() {
        QFETCH(int, channels);
        QFETCH(QStringList, offered);
        QCOMPARE(channel_choice::offered_choices(channels), offered);
    }

    // A choice is remembered for its channel count, the way the dialog offers it; "alle"
    // forgets it; the choices for other counts stay.
    void choices_are_remembered_per_channel_count() {
        config::save_settings(config::channel_choice_change(4, "3+4"));
        config::save_settings(config::channel_choice_change(8, "5"));

        config::save_settings(
            channel_choice::remembered_choices_change({{4, "Alle"}, {16, " 1 + 2 "}}));
        const QMap<int, QString> remembered = config::read_channel_choices(config::load_settings());
        QCOMPARE(remembered.value(16), QString("1+2"));
        QCOMPARE(remembered.value(8), QString("5"));
        QCOMPARE(remembered.value(4), QString());
    }

    void choice_of_a_missing_channel_is_refused() {
        QCOMPARE(test::error_text([] {
                     channel_choice::remembered_choices_change({{16, "17"}});
                 }),
                 QString("Kanal 17 gibt es nicht: Die Aufnahme hat 16 Kanäle (1 bis 16)."));
    }
};

QTEST_GUILESS_MAIN(TestChannelChoice)
#include "test_channel_choice.moc"
