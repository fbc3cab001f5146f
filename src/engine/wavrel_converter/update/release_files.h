#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Which files make up a release. Every update archive carries a manifest, a list of the
// release's files, signed along with the archive; the update writes exactly those files and
// nothing else. The program checks each name against its own list of what a release may
// hold, so that no signed archive can replace config.json or a file of the user's.
namespace wavrel::updater {

// The manifest's name at the top of the archive: one path per line, relative to the
// program folder, "/" between components, UTF-8 (what `find . -type f` prints, less "./").
// Directory mode installs the manifest too, so the folder always names its release's files.
inline const QString MANIFEST_NAME = "wavrel-release-files.txt";

// Whether `path` (relative, "/" between components) is a file a release may hold: the
// programs wavrel-Converter and wavrel-cli, ffmpeg and ffprobe (each with
// `executable_suffix`, ".exe" on Windows), icon.ico, wavrel-converter.png,
// wavrel-converter.desktop, qt.conf, the manifest, anything below lib/, plugins/ and
// translations/, and on Windows (suffix ".exe") the DLLs beside the programs. Never a hidden
// component, an empty one, "." or "..".
bool is_release_path(const QString& path, const QString& executable_suffix);

// The paths the manifest names, in its order, without blank lines and duplicates. Throws
// wavrel::Error when it names a file that is no part of a release, or names none.
QStringList parse_manifest(const QByteArray& text, const QString& executable_suffix);

} // namespace wavrel::updater
