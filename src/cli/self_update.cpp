/*
 * Runs one update attempt from start to end, reporting through the three callbacks and returning
 * how it ended. A folder that cannot be updated ends it first; then come the search for a release
 * and the installation, both under one stop source that a signal triggers.
 */
#include "self_update.h"

#include "signal_stop.h"
#include "wavrel_converter/common/error.h"
#include "wavrel_converter/storage/config.h"
#include "wavrel_converter/update/updater.h"

#include <optional>
#include <stop_token>

namespace wavrel::cli {

UpdateOutcome self_update(const UpdateOutput& output) {
    if (!updater::can_update_installation(config::program_directory())) {
        output.error(updater::PACKAGE_MANAGED_TEXT);
        return UpdateOutcome::Failed;
    }
    output.message(QString("Installierte Version: %1\nSuche Updates...\n")
                       .arg(updater::get_current_version()));
    std::stop_source stop;
    // Must live until the function returns: it turns signals into stop requests for both the
    // search and the download.
    const SignalStop interruption(stop);
    std::optional<Json> release;
    try {
        release = updater::find_newer_release(stop.get_token());
    } catch (const Error& error) {
        output.error("Update-Prüfung fehlgeschlagen: " + error.text());
        // A search cut short by a signal may also end in an Error, so the signal decides the
        // outcome.
        return interruption.signalled() ? UpdateOutcome::Interrupted : UpdateOutcome::Failed;
    }
    if (!release) {
        output.result(
            QString("Neueste Version: %1 ist aktuell.\n").arg(updater::get_current_version()));
        return UpdateOutcome::UpToDate;
    }
    const QString tag = updater::display_tag(json_text(*release, "tag_name", {}));
    output.message(QString("Version %1 verfügbar, wird installiert.\n").arg(tag));
    // The download reports every piece; a line per tenth is enough for a terminal.
    int shown_percent = -10;
    const bool installed = updater::download_and_install_update(
        *release,
        [&](int percent, const QString& message) {
            // Starting from -10, a first report of 3 is shown (0 against -1), 4 is not, 10 is
            // again; above 80 every report is shown.
            if (percent / 10 != shown_percent / 10 || percent > 80 || percent == 0) {
                shown_percent = percent;
                output.message(QString("[%1 %] %2\n").arg(percent, 3).arg(message));
            }
        },
        stop.get_token());
    // Asked before the result, so that a stopped download is not reported as a failed one.
    if (interruption.signalled()) {
        return UpdateOutcome::Interrupted;
    }
    if (!installed) {
        output.error("Update fehlgeschlagen.");
        return UpdateOutcome::Failed;
    }
    output.result(QString("Version %1 installiert. Bitte das Programm neu starten.\n").arg(tag));
    return UpdateOutcome::Installed;
}

} // namespace wavrel::cli
