#pragma once

#include "wavrel_converter/common/json.h"
#include "wavrel_converter/update/http_client.h"
#include "wavrel_converter/update/release_staging.h"
#include "wavrel_converter/update/updater.h"

#include <QString>
#include <optional>
#include <stop_token>
#include <utility>

// The pieces of the updater that only updater.cpp and the tests use, kept out of updater.h so that
// they are no part of the module's interface. No other header includes this one.

namespace wavrel::updater {

// Where and how an update is installed; the program takes it from its mode and identity,
// tests from temporary folders.
struct UpdateSetup {
    // Standalone mode replaces the executable `install_path`; directory mode puts the
    // release's files into the program directory `install_path`.
    bool standalone = false;
    QString install_path;
    QString public_key;
    // The running version: the update must be newer.
    QString current_version;
    UpdateLimits limits;
    // The certificates the downloads trust besides the system's.
    http::TlsTrust trust;
    // Called with the name of each step an installation reaches: "downloaded" (signature
    // and version checked), "staged" (unpacked and complete), "moving" (the first file is
    // in place), "committed" (the last one is, before the clean-up). Empty in the program;
    // tests end their process there to see what the next start finds.
    StepHook at_step;
};

// The setup of the running program.
UpdateSetup _program_setup();

// GET with "Accept: application/json" and a 15-second time-out, parsed as JSON. Throws
// wavrel::Error on any network, status, time-out, certificate, decoding or parse failure.
Json _fetch_json(const QString& url, const http::TlsTrust& trust = {}, std::stop_token stop = {});

// find_newer_release against any releases address and version.
std::optional<Json> _find_newer_release(const QString& releases_url, const QString& current_version,
                                        const http::TlsTrust& trust = {},
                                        std::stop_token stop = {});
// check_for_updates against any releases address and version.
std::optional<Json> _check_releases(const QString& releases_url, const QString& current_version,
                                    const http::TlsTrust& trust = {}, std::stop_token stop = {});

// download_and_install_update with an explicit setup.
bool _download_and_install_update(const Json& release, const ProgressCallback& progress_callback,
                                  const UpdateSetup& setup, std::stop_token stop = {});

// recover_interrupted_update for any program folder; `standalone_executable` names the
// program file in standalone mode.
void _recover_interrupted_update(const QString& program_folder,
                                 const QString& standalone_executable = {});

// "windows", "macos" or "linux", as archive names and trusted comments spell the system.
QString _get_platform_name();
// "wavrel-Converter-windows.zip", "wavrel-Converter-macos.zip" or
// "wavrel-Converter-linux.zip".
QString _get_platform_asset_name();
// "wavrel-Converter.exe" on Windows, "wavrel-Converter" elsewhere.
QString _get_executable_name();

// The download address of the platform's asset: that of the first asset whose name
// matches in any letter case, or nothing when it has none.
std::optional<QString> _find_download_url(const Json& release);
// The same for the asset's signature, named like the asset plus ".minisig".
std::optional<QString> _find_signature_url(const Json& release);

// The progress report for `received` bytes of `total`.
std::pair<int, QString> _download_report(qint64 received, qint64 total);

} // namespace wavrel::updater
