#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace wavrel::test {

// Writes a WAV file with a sine tone, made by the real ffmpeg.
void make_wav(const QString& path, double seconds = 1.0, int sample_rate = 44100,
              int channels = 2);

// Runs a program to its end and answers its standard output; fails the test when it
// cannot be started or exits with an error.
QString run_tool(const QString& program, const QStringList& arguments);

// One stream field of the first audio stream, as ffprobe tells it ("codec_name", ...).
QString probe_stream(const QString& path, const QString& field);

// A minisign key pair without password, made by the real minisign tool.
struct MinisignKey {
    QString secret_key_path;
    // The base64 text of the public key: the second line of the .pub file.
    QString public_key;
};

// Makes the key pair `name` in `folder`.
MinisignKey make_minisign_key(const QString& folder, const QString& name);

// Signs `file` with the real minisign tool, in the prehashed form ("ED") or, when asked,
// the legacy form ("Ed"), and answers the .minisig file's text.
QByteArray minisign_sign(const QString& file, const MinisignKey& key, bool legacy = false);

} // namespace wavrel::test
