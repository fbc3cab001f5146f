#pragma once

#include <QString>

// Binds a signed update archive to the release it is offered as. scripts/package signs each
// archive with the trusted comment "wavrel-Converter <version> <platform>", for example
// "wavrel-Converter 2.1.0 linux"; minisign covers that comment with the key, so whoever
// controls the release server can offer an archive only as what it was signed as.
namespace wavrel::updater {

// The program name that starts every trusted comment.
inline const QString SIGNED_PROGRAM_NAME = "wavrel-Converter";

// Throws wavrel::Error "Das Update passt nicht zur angebotenen Version …" unless the
// trusted comment names this program, the version of `offered_tag` (leading "v"s aside,
// compared as numbers) and `platform` ("linux", "windows", "macos"), and that version is
// newer than `running_version`. A comment in any other form (archives signed before the
// rule) is refused as well.
void check_release_binding(const QString& trusted_comment, const QString& offered_tag,
                           const QString& running_version, const QString& platform);

} // namespace wavrel::updater
