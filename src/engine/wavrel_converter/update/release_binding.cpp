/*
 * Refuses an update whose signed comment does not fit the release on offer. The comment is split
 * into words, then form, platform and versions are checked in that order; the first mismatch
 * throws, so a normal return means that all checks passed. The later checks index the fields and
 * rely on the count test before them.
 */
#include "wavrel_converter/update/release_binding.h"

#include "wavrel_converter/common/error.h"
#include "wavrel_converter/update/version_number.h"

#include <QStringList>

namespace wavrel::updater {

namespace {

Error mismatch(const QString& offered_tag, const QString& reason) {
    return Error(QString("Das Update passt nicht zur angebotenen Version %1: %2 Es wird nicht "
                         "installiert.")
                     .arg(offered_tag, reason));
}

} // namespace

void check_release_binding(const QString& trusted_comment, const QString& offered_tag,
                           const QString& running_version, const QString& platform) {
    // Runs of spaces count as one separator, so a doubled space adds no empty field that would
    // upset the count of three.
    const QStringList fields = trusted_comment.split(' ', Qt::SkipEmptyParts);
    const QString signed_as = QString("Das Archiv ist als \"%1\" signiert").arg(trusted_comment);
    if (fields.size() != 3 || fields[0] != SIGNED_PROGRAM_NAME) {
        throw mismatch(
            offered_tag,
            signed_as +
                QString(", nicht als \"%1 <Version> %2\".").arg(SIGNED_PROGRAM_NAME, platform));
    }
    if (fields[2] != platform) {
        throw mismatch(offered_tag, signed_as + QString(", für ein anderes Betriebssystem als "
                                                        "dieses (%1).")
                                                    .arg(platform));
    }
    const auto signed_version = version_numbers(fields[1]);
    const auto offered_version = version_numbers(tag_version(offered_tag));
    // Two empty optionals compare equal: without the first test, versions unreadable on both sides
    // would pass as a match.
    if (!signed_version || signed_version != offered_version) {
        throw mismatch(offered_tag, signed_as + ", mit einer anderen Version.");
    }
    const auto running = version_numbers(running_version);
    // An unreadable running version is refused too, since nothing could then show that the update
    // is newer.
    if (!running || !is_newer(*signed_version, *running)) {
        throw mismatch(offered_tag, QString("Version %1 ist nicht neuer als die installierte "
                                            "Version %2.")
                                        .arg(fields[1], running_version));
    }
}

} // namespace wavrel::updater
