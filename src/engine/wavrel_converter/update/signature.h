#pragma once

#include <QByteArray>
#include <QString>
#include <array>

// Checks minisign signatures (Ed25519), the form in which releases are signed. Both the
// legacy form "Ed" (the file itself is signed) and the prehashed form "ED" (its
// BLAKE2b-512 hash is signed) are accepted; the trusted comment must carry a valid
// signature too, as minisign itself requires.
namespace wavrel::signature {

// A minisign public key: the key id that signatures name, and the Ed25519 key.
struct PublicKey {
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 32> key{};
};

// Reads a public key from its base64 text (the second line of a minisign .pub file).
// Throws wavrel::Error when the text is empty or is not a minisign Ed25519 key.
PublicKey parse_public_key(const QString& base64_text);

// Checks the file at `file_path` against the text of a .minisig file. Throws
// wavrel::Error when the signature text is malformed, names another key, or does not
// match the file or its trusted comment, and when the file is not a regular file or
// cannot be read. Answers the trusted comment (UTF-8), which the signature vouches for.
QString verify_file(const QString& file_path, const QByteArray& signature_text,
                    const PublicKey& public_key);

} // namespace wavrel::signature
