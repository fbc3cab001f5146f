/*
 * Checks that a downloaded file is accepted only with a matching minisign signature, and that a
 * public key text is parsed or refused with the right message. Two key pairs and one random file
 * are made once and shared by the tests, which do not alter them. The rows start from a genuine
 * signature and spoil one aspect of it, so the error text shows which check caught it.
 */
#include "test_support.h"
#include "wavrel_converter/common/error.h"
#include "wavrel_converter/update/signature.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

using namespace wavrel;
using test::error_text;
using test::MinisignKey;

namespace {

// Comparing the written count with the size catches a short write, which would otherwise turn up
// later as a puzzling signature error.
void write_file(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

// The size must be a multiple of 4: the buffer is filled in whole 32-bit words, and up to three
// bytes left over would stay uninitialized. The caller's 300 * 1024 bytes make 76800 words.
QByteArray random_bytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                          size / qsizetype(sizeof(quint32)));
    return bytes;
}

// Rewrites the packed signature line (algorithm, key id, signature) of a .minisig text.
QByteArray with_packed_line(const QByteArray& signature_text,
                            const std::function<void(QByteArray&)>& change) {
    // Expects at least two lines, since the packed data is taken from the second. The other lines
    // are joined again unchanged, so just the packed part differs from the genuine signature.
    QList<QByteArray> lines = signature_text.split('\n');
    QByteArray packed = QByteArray::fromBase64(lines[1]);
    change(packed);
    lines[1] = packed.toBase64();
    return lines.join('\n');
}

// A public key starts with two bytes of algorithm, followed by the eight of the key id. The packed
// signature line has the same layout at its start, which is why the id can be copied across at
// offset 2.
QByteArray key_id_of(const QString& public_key) {
    return QByteArray::fromBase64(public_key.toLatin1()).mid(2, 8);
}

} // namespace

class TestSignature : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    MinisignKey trusted_;
    MinisignKey other_;
    QString data_path_;
    QString changed_path_;
    QByteArray prehashed_;
    QByteArray legacy_;

private slots:
    // The order matters: the keys and the data file must exist before anything is signed. Rows
    // built in the data functions rely on these members, and QTest calls those functions after
    // this one.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        trusted_ = test::make_minisign_key(dir_.path(), "trusted");
        other_ = test::make_minisign_key(dir_.path(), "other");
        data_path_ = dir_.filePath("update.zip");
        changed_path_ = dir_.filePath("changed.zip");
        const QByteArray data = random_bytes(300 * 1024);
        write_file(data_path_, data);
        QByteArray changed = data;
        // Flips a single bit in the middle, at offset 153600 of 307200. The length stays the same,
        // so only a check of the content can notice it.
        changed[changed.size() / 2] = char(changed[changed.size() / 2] ^ 0x01);
        write_file(changed_path_, changed);
        prehashed_ = test::minisign_sign(data_path_, trusted_);
        legacy_ = test::minisign_sign(data_path_, trusted_, true);
    }

    void verify_data() {
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<bool>("changed_file");
        QTest::addColumn<QString>("error");

        // A genuine signature of the same file, made with a key that the check does not trust.
        const QByteArray by_other = test::minisign_sign(data_path_, other_);
        const QByteArray trusted_id = key_id_of(trusted_.public_key);

        QTest::newRow("prehashed form") << prehashed_ << false << "";
        QTest::newRow("legacy form") << legacy_ << false << "";
        QTest::newRow("other key") << by_other << false << "unbekannten Schlüssel";
        // A signature that claims the trusted key id must still fail the Ed25519 check.
        QTest::newRow("other key, trusted key id")
            << with_packed_line(by_other, [&](QByteArray& p) { p.replace(2, 8, trusted_id); })
            << false << "passt nicht";
        QTest::newRow("changed file, prehashed") << prehashed_ << true << "passt nicht";
        QTest::newRow("changed file, legacy") << legacy_ << true << "passt nicht";
        // Claiming the other form makes the check sign the wrong message.
        QTest::newRow("prehashed claimed legacy")
            << with_packed_line(prehashed_, [](QByteArray& p) { p[1] = 'd'; }) << false
            << "passt nicht";
        QTest::newRow("unknown algorithm")
            << with_packed_line(prehashed_, [](QByteArray& p) { p[1] = 'x'; }) << false
            << "beschädigt";
        // The replaced text also occurs within "untrusted comment: ", so the first line changes
        // too. The expected message names the signed comment, the one the signature covers.
        QTest::newRow("trusted comment changed")
            << QByteArray(prehashed_).replace("trusted comment: ", "trusted comment: X") << false
            << "signierte Kommentar";
        // Removes the last byte of the packed data and encodes it again, so the base64 stays valid
        // and the length is what must be refused.
        QTest::newRow("signature line cut short")
            << with_packed_line(prehashed_, [](QByteArray& p) { p.chop(1); }) << false
            << "beschädigt";
        // Without the first line the others move up by one, and the trusted comment stands where
        // the packed line is expected.
        QTest::newRow("untrusted comment missing")
            << prehashed_.mid(prehashed_.indexOf('\n') + 1) << false << "beschädigt";
        QTest::newRow("windows line ends")
            << QByteArray(prehashed_).replace("\n", "\r\n") << false << "";
        QTest::newRow("empty") << QByteArray() << false << "beschädigt";
    }

    void verify() {
        QFETCH(QByteArray, signature);
        QFETCH(bool, changed_file);
        QFETCH(QString, error);
        const signature::PublicKey key = signature::parse_public_key(trusted_.public_key);
        const QString text = error_text([&] {
            signature::verify_file(changed_file ? changed_path_ : data_path_, signature, key);
        });
        // Needs its own branch: every text contains the empty string, so contains() would pass
        // even if a good signature were refused.
        if (error.isEmpty()) {
            QCOMPARE(text, QString());
        } else {
            QVERIFY2(text.contains(error), qPrintable(text));
        }
    }

    void missing_file_is_an_error() {
        // Key and signature are both good here, which leaves the absent file as the sole cause of
        // the error.
        const signature::PublicKey key = signature::parse_public_key(trusted_.public_key);
        const QString text = error_text(
            [&] { signature::verify_file(dir_.filePath("absent.zip"), prehashed_, key); });
        QVERIFY2(text.contains("nicht gelesen werden"), qPrintable(text));
    }

    void parse_public_key_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");

        const QString key = trusted_.public_key;
        QTest::newRow("minisign key") << key << "";
        QTest::newRow("blanks around") << " " + key + "\n"
                                       << "";
        QTest::newRow("empty") << ""
                               << "Kein öffentlicher Schlüssel";
        QTest::newRow("blank") << "  "
                               << "Kein öffentlicher Schlüssel";
        QTest::newRow("not base64") << "kein Schlüssel!"
                                    << "kein gültiger";
        // Cutting 8 base64 characters takes off 6 bytes and leaves valid base64: 56 characters for
        // 42 bytes become 48 for 36. The length check has to refuse it, not the decoder.
        QTest::newRow("too short") << key.left(key.size() - 8) << "kein gültiger";
        QTest::newRow("wrong algorithm")
            << QString::fromLatin1(
                   QByteArray::fromBase64(key.toLatin1()).replace(0, 2, "XX").toBase64())
            << "kein gültiger";
    }

    void parse_public_key() {
        QFETCH(QString, text);
        QFETCH(QString, error);
        // Declared outside the lambda so that the parsed key can be inspected after error_text()
        // has returned.
        signature::PublicKey key;
        const QString message = error_text([&] { key = signature::parse_public_key(text); });
        if (error.isEmpty()) {
            QCOMPARE(message, QString());
            const QByteArray id = key_id_of(trusted_.public_key);
            // Compares the eight id bytes with those cut from the text, so a key that parses
            // without error but at the wrong offset still fails.
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(key.key_id.data()), 8), id);
        } else {
            QVERIFY2(message.contains(error), qPrintable(message));
        }
    }
};

// Supplies a main() with a QCoreApplication, which is enough because nothing here opens a window.
QTEST_GUILESS_MAIN(TestSignature)
#include "test_signature.moc"
