/*
 * Checks a file against a minisign signature and a public key, using libsodium. verify_file parses
 * the signature text, compares key ids, verifies the signature over the file or its hash, and then
 * verifies the second signature that covers the trusted comment. The comment is returned only
 * after both have matched, so a caller may rely on its words as signed. Each failure throws an
 * Error.
 */
#include "wavrel_converter/update/signature.h"

#include "wavrel_converter/common/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <algorithm>
#include <cerrno>
#include <optional>
#include <sodium.h>

namespace wavrel::signature {

namespace {

// Signature and key share one packed layout: algorithm, key id, payload. With 64 signature bytes
// and 32 key bytes, that makes 2 + 8 + 64 = 74 and 2 + 8 + 32 = 42 bytes after decoding.
constexpr qsizetype ALGORITHM_SIZE = 2;
constexpr qsizetype KEY_ID_SIZE = 8;
constexpr qsizetype SIGNATURE_SIZE = crypto_sign_BYTES;
constexpr qsizetype KEY_SIZE = crypto_sign_PUBLICKEYBYTES;
constexpr qsizetype HASH_SIZE = crypto_generichash_BYTES_MAX; // BLAKE2b-512
constexpr qsizetype READ_SIZE = 64 * 1024;

// This mark also stands at the start of a public key, whichever of the two forms its signatures
// use.
const QByteArray LEGACY_ALGORITHM = "Ed";
const QByteArray PREHASHED_ALGORITHM = "ED";
const QByteArray UNTRUSTED_PREFIX = "untrusted comment:";
const QByteArray TRUSTED_PREFIX = "trusted comment: ";

const QString MALFORMED_SIGNATURE =
    "Die Signaturdatei des Updates ist beschädigt oder hat kein minisign-Format.";

void ensure_sodium() {
    // sodium_init may be called from any thread and more than once.
    static const int status = sodium_init();
    // A repeated sodium_init answers 1, which is no failure; only negative values are.
    if (status < 0) {
        throw Error("Die Kryptobibliothek (libsodium) konnte nicht gestartet werden.");
    }
}

// Decodes strictly and insists on the exact size, so callers can cut the result at fixed offsets
// without further bounds checks.
std::optional<QByteArray> decode_base64(const QByteArray& text, qsizetype expected_size) {
    const auto result = QByteArray::fromBase64Encoding(
        text.trimmed(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result || result.decoded.size() != expected_size) {
        return std::nullopt;
    }
    return result.decoded;
}

const unsigned char* bytes(const QByteArray& data) {
    return reinterpret_cast<const unsigned char*>(data.constData());
}

bool signature_matches(const QByteArray& signature, const QByteArray& message,
                       const PublicKey& public_key) {
    return crypto_sign_verify_detached(bytes(signature), bytes(message),
                                       static_cast<unsigned long long>(message.size()),
                                       public_key.key.data()) == 0;
}

// The parts of a .minisig file that the checks need.
struct ParsedSignature {
    QByteArray algorithm;
    QByteArray key_id;
    QByteArray signature;
    QByteArray trusted_comment;
    QByteArray global_signature;
};

ParsedSignature parse_signature(const QByteArray& text) {
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray& line : lines) {
        // A carriage return left on the line would become part of the trusted comment, and the
        // signature over that comment would no longer match.
        if (line.endsWith('\r')) {
            line.chop(1);
        }
    }
    // The count is tested first because the other conditions index the lines. Lines after the
    // fourth are ignored, including the empty one that a final line break produces.
    if (lines.size() < 4 || !lines[0].startsWith(UNTRUSTED_PREFIX) ||
        !lines[2].startsWith(TRUSTED_PREFIX)) {
        throw Error(MALFORMED_SIGNATURE);
    }
    const auto packed = decode_base64(lines[1], ALGORITHM_SIZE + KEY_ID_SIZE + SIGNATURE_SIZE);
    const auto global_signature = decode_base64(lines[3], SIGNATURE_SIZE);
    if (!packed || !global_signature) {
        throw Error(MALFORMED_SIGNATURE);
    }
    // The 74 bytes split into 0-1 for the algorithm, 2-9 for the key id and 10-73 for the
    // signature.
    ParsedSignature parsed{
        .algorithm = packed->left(ALGORITHM_SIZE),
        .key_id = packed->mid(ALGORITHM_SIZE, KEY_ID_SIZE),
        .signature = packed->right(SIGNATURE_SIZE),
        .trusted_comment = lines[2].mid(TRUSTED_PREFIX.size()),
        .global_signature = *global_signature,
    };
    // signed_message treats whatever is not the legacy form as prehashed, so other marks have to
    // be stopped here.
    if (parsed.algorithm != LEGACY_ALGORITHM && parsed.algorithm != PREHASHED_ALGORITHM) {
        throw Error(MALFORMED_SIGNATURE);
    }
    return parsed;
}

Error read_failure(const QFile& file) {
    return Error(QString("Die Datei %1 konnte zur Signaturprüfung nicht gelesen werden: %2")
                     .arg(QDir::toNativeSeparators(file.fileName()), file_reason(file, errno)));
}

// What the signature covers: the whole file for the legacy form, its BLAKE2b-512 hash
// for the prehashed form (read in pieces, so large archives need little memory).
QByteArray signed_message(const QString& file_path, const QByteArray& algorithm) {
    QFile file(file_path);
    // Opening a FIFO would wait for a writer, reading a device might never end.
    if (const QFileInfo info(file_path); info.exists() && !info.isFile()) {
        throw Error(QString("%1 ist keine gewöhnliche Datei und wird nicht als Update geprüft.")
                        .arg(QDir::toNativeSeparators(file_path)));
    }
    if (!file.open(QIODevice::ReadOnly)) {
        throw read_failure(file);
    }
    if (algorithm == LEGACY_ALGORITHM) {
        return file.readAll();
    }
    crypto_generichash_state state;
    // Hashes without a key. The output length is part of BLAKE2b's parameters, so it must be the
    // same here and in the final call.
    crypto_generichash_init(&state, nullptr, 0, HASH_SIZE);
    QByteArray piece(READ_SIZE, Qt::Uninitialized);
    qint64 count = 0;
    // read answers 0 at the end of the file and -1 on an error, which the test after the loop
    // tells apart. Only count bytes are hashed, since the last piece may leave old data at the end
    // of the buffer.
    while ((count = file.read(piece.data(), piece.size())) > 0) {
        crypto_generichash_update(&state, bytes(piece), static_cast<unsigned long long>(count));
    }
    if (count < 0) {
        throw read_failure(file);
    }
    QByteArray hash(HASH_SIZE, Qt::Uninitialized);
    crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(hash.data()), HASH_SIZE);
    return hash;
}

} // namespace

PublicKey parse_public_key(const QString& base64_text) {
    if (base64_text.trimmed().isEmpty()) {
        throw Error("Kein öffentlicher Schlüssel zur Prüfung von Updates eingerichtet "
                    "(update_public_key); ohne ihn wird kein Update installiert.");
    }
    // toLatin1 turns characters outside Latin-1 into "?", which strict decoding then rejects.
    const auto packed =
        decode_base64(base64_text.toLatin1(), ALGORITHM_SIZE + KEY_ID_SIZE + KEY_SIZE);
    if (!packed || packed->left(ALGORITHM_SIZE) != LEGACY_ALGORITHM) {
        throw Error("Der öffentliche Schlüssel zur Prüfung von Updates (update_public_key) ist "
                    "kein gültiger minisign-Schlüssel.");
    }
    const QByteArray key_id = packed->mid(ALGORITHM_SIZE, KEY_ID_SIZE);
    const QByteArray key_bytes = packed->mid(ALGORITHM_SIZE + KEY_ID_SIZE);
    PublicKey key;
    // The size check in decode_base64 fixes both lengths, 8 and 32 bytes; the arrays in PublicKey
    // must hold at least that many.
    std::copy(key_id.begin(), key_id.end(), key.key_id.begin());
    std::copy(key_bytes.begin(), key_bytes.end(), key.key.begin());
    return key;
}

QString verify_file(const QString& file_path, const QByteArray& signature_text,
                    const PublicKey& public_key) {
    ensure_sodium();
    const ParsedSignature parsed = parse_signature(signature_text);
    // The key id is only a label that gives a clearer message for a wrong key; the proof comes
    // from the signature checks below.
    if (!std::equal(public_key.key_id.begin(), public_key.key_id.end(), bytes(parsed.key_id))) {
        throw Error("Das Update ist mit einem unbekannten Schlüssel signiert und wird nicht "
                    "installiert.");
    }
    if (!signature_matches(parsed.signature, signed_message(file_path, parsed.algorithm),
                           public_key)) {
        throw Error("Die Signatur passt nicht zum heruntergeladenen Update; es wurde verändert "
                    "oder beschädigt und wird nicht installiert.");
    }
    // The second signature covers the first signature's bytes followed by the comment, so a
    // comment taken from another signature file does not match here.
    if (!signature_matches(parsed.global_signature, parsed.signature + parsed.trusted_comment,
                           public_key)) {
        throw Error("Der signierte Kommentar der Update-Signatur ist verändert worden; das "
                    "Update wird nicht installiert.");
    }
    return QString::fromUtf8(parsed.trusted_comment);
}

} // namespace wavrel::signature
