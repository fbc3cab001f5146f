#pragma once

#include "wavrel_converter/common/json.h"

#include <QString>
#include <functional>
#include <optional>
#include <stop_token>

// Self-update: finds a newer release on the Gitea server, downloads the platform's archive
// with its minisign signature, checks the signature and that it was signed as the offered
// version for this system, and installs the release's own files over the program as one
// step that a kill or a full disk cannot leave half done.
//
// Threads: check_for_updates and download_and_install_update block and must run on a
// background thread, never on the UI thread; each drives its own network event loop, so
// the thread needs none (a std::jthread serves). A QCoreApplication must exist while they
// run. Both end soon when their stop token is requested:
//   - the check answers nothing;
//   - the installation answers false with the report "Fehler: Der Vorgang wurde
//     abgebrochen.", as long as the stop comes before the report "Installation …" (90).
//     From that report on it is moving program files and finishes that step whatever
//     happens, so that no installation is ever left half done. A window that closes
//     while an installation runs therefore requests the stop and joins the thread: the
//     join waits at most for the unpacking and the moving of the files.
namespace wavrel::updater {

// Called on the update thread with a percent (0 to 100) and a German message; whatever
// it shows must be posted to the UI thread. It must not throw.
using ProgressCallback = std::function<void(int percent, const QString& message)>;

// The update constants, taken from APP_INFO at first use (after config.json was applied)
// and fixed from then on.
const QString& CURRENT_VERSION();
const QString& GITEA_API_BASE();
const QString& REPO_OWNER();
const QString& REPO_NAME();
const QString& RELEASES_URL();
// The minisign public key (base64) that every update archive must be signed with.
const QString& UPDATE_PUBLIC_KEY();

// The running version, as the header shows it.
const QString& get_current_version();

// A release's tag as a front end shows it: one line of at most DISPLAY_TAG_LENGTH
// characters, whatever the server sent. Control characters, line breaks and format
// characters become spaces; a longer tag is cut and ends in "…".
inline constexpr qsizetype DISPLAY_TAG_LENGTH = 64;
QString display_tag(const QString& tag);

// The newest release if it is newer than the running version; nothing otherwise and on
// any failure. Never throws.
std::optional<Json> check_for_updates(std::stop_token stop = {});
// The same check for a caller that tells the user why it failed: throws wavrel::Error with
// a German reason (network, server answer, time-out, stop) instead of answering nothing.
std::optional<Json> find_newer_release(std::stop_token stop = {});

// Whether an update can replace the program's files in `folder` (the program directory):
// false when the user cannot write there, as for a system package, which its package
// manager updates instead.
bool can_update_installation(const QString& folder);
// What a front end says instead of offering an update that could not be installed.
inline const QString PACKAGE_MANAGED_TEXT =
    "Diese Installation wird über die Paketverwaltung aktualisiert (apt).";

// Called at start, before anything else looks at the program folder: finishes or rolls
// back what an update that was killed left there (see update_transaction.h), and removes
// its download, so that the folder holds one whole program, and the backups of a finished
// update that the old program held until it ended (Windows). Leaves a folder alone while
// another process's update works in it. Throws wavrel::Error when the old files cannot all
// be put back; the program may start anyway and should say so.
void recover_interrupted_update();

// Downloads, checks and installs the release's archive for this system, reporting
// progress to `progress_callback` (which may be empty). True when the update was
// installed; false otherwise, after a report that says why. Never throws.
bool download_and_install_update(const Json& release,
                                 const ProgressCallback& progress_callback = {},
                                 std::stop_token stop = {});

} // namespace wavrel::updater
