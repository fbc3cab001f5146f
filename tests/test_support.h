#pragma once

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

} // namespace wavrel::test
