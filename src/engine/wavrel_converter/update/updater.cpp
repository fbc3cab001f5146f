/*
 * Finds a newer release in the server's JSON list, then downloads, verifies, unpacks and installs
 * it while reporting a percentage. The check runs from _fetch_json to newer_release; the release
 * record it yields is what download_and_install_update later takes. run_attempt keeps the order of
 * an installation: lock, recovery of leftovers, signature, archive, verification, staging, moves.
 * Steps fail by throwing: _download_and_install_update turns that into a message and false,
 * _check_releases into "no release". _program_setup supplies the running program's own path, key
 * and version to the public entry points.
 */
#include "wavrel_converter/update/updater.h"
#include "wavrel_converter/update/updater_detail.h"

#include "wavrel_converter/common/error.h"
#include "wavrel_converter/common/folder.h"
#include "wavrel_converter/platform/program_paths.h"
#include "wavrel_converter/storage/config.h"
#include "wavrel_converter/update/http_client.h"
#include "wavrel_converter/update/release_binding.h"
#include "wavrel_converter/update/release_staging.h"
#include "wavrel_converter/update/signature.h"
#include "wavrel_converter/update/update_transaction.h"
#include "wavrel_converter/update/version_number.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <algorithm>
#include <cerrno>

namespace wavrel::updater {

namespace {

// In milliseconds: 15 seconds for the release list, 120 seconds for each of the two downloads,
// signature and archive.
constexpr int FETCH_TIMEOUT_MS = 15'000;
constexpr int DOWNLOAD_TIMEOUT_MS = 120'000;
// Far above what a real release list or .minisig file needs (comments included), far below
// what would hurt: a broken or hostile server cannot fill the memory.
constexpr qint64 MAX_RELEASE_LIST_BYTES = 8 * 1024 * 1024;
constexpr qint64 MAX_SIGNATURE_BYTES = 64 * 1024;

// The program's own requests trust the system's certificates and no others.
const http::TlsTrust SYSTEM_TRUST;

const QString NO_ASSET_TEXT = "Kein passendes Asset für dieses Betriebssystem gefunden.";
const QString SIGNATURE_SUFFIX = ".minisig";
const QString UNEXPECTED_RELEASE_LIST =
    "Die Release-Liste des Servers hat ein unerwartetes Format.";

QString identity_text(std::string_view key) {
    return json_text(config::APP_INFO(), key, {});
}

// ---- release check

// A JSON value's truth as the release list's producers mean it: false, null, 0 and
// empty texts, arrays and objects are false.
bool truthy(const Json& value) {
    // Only the JSON type and emptiness count, not the meaning of a text: the strings "false" and
    // "0" are true. Null falls to the default branch.
    switch (value.type()) {
    case Json::value_t::boolean:
        return value.get<bool>();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return value != 0;
    case Json::value_t::string:
        return !value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
        return !value.empty();
    default:
        return false;
    }
}

// A missing member counts as false, so a release without "draft" or "prerelease" is treated as a
// regular one.
bool member_truthy(const Json& record, const char* key) {
    const auto it = record.find(key);
    return it != record.end() && truthy(*it);
}

// A missing tag gives an empty text, which ends the search in newer_release; a tag of another
// type, null included, makes the whole list invalid and throws.
QString stripped_tag(const Json& release) {
    const auto tag = release.find("tag_name");
    if (tag == release.end()) {
        return {};
    }
    if (!tag->is_string()) {
        throw Error(UNEXPECTED_RELEASE_LIST);
    }
    return tag_version(to_qstring(tag->get<std::string>()));
}

// The server lists the newest release first: drafts, prereleases and tags that are no
// version number are passed over, and the first other release decides.
std::optional<Json> newer_release(const Json& releases, const QString& current_version) {
    // Comes before the array check so that null or an empty object means "no release" rather than
    // a malformed list.
    if (!truthy(releases)) {
        return std::nullopt;
    }
    if (!releases.is_array()) {
        throw Error(UNEXPECTED_RELEASE_LIST);
    }
    for (const Json& release : releases) {
        if (!release.is_object()) {
            throw Error(UNEXPECTED_RELEASE_LIST);
        }
        if (member_truthy(release, "draft") || member_truthy(release, "prerelease")) {
            continue;
        }
        const QString tag = stripped_tag(release);
        // Ends the search instead of going on to older entries. Equal texts are settled here,
        // before any attempt to read them as numbers.
        if (tag.isEmpty() || tag == current_version) {
            return std::nullopt;
        }
        const auto offered = version_numbers(tag);
        const auto running = version_numbers(current_version);
        if (!offered || !running) {
            continue;
        }
        // The first comparable release decides either way. Running 1.4.0 with the list 1.3.0,
        // 1.5.0 gives nothing, because 1.3.0 comes first and is not newer.
        return is_newer(*offered, *running) ? std::optional(release) : std::nullopt;
    }
    return std::nullopt;
}

// ---- download

std::optional<QString> asset_url(const Json& release, const QString& asset_name) {
    if (!release.is_object()) {
        return std::nullopt;
    }
    const auto assets = release.find("assets");
    if (assets == release.end() || !assets->is_array()) {
        return std::nullopt;
    }
    for (const Json& asset : *assets) {
        // Names are compared without regard to case, and the first match decides: if it has no URL
        // the answer is nothing, even if a later asset has the same name.
        if (json_text(asset, "name", {}).toLower() == asset_name.toLower()) {
            const QString url = json_text(asset, "browser_download_url", {});
            return url.isEmpty() ? std::nullopt : std::optional(url);
        }
    }
    return std::nullopt;
}

using Reporter = std::function<void(int percent, const QString& message)>;

// Turns a stop request into an exception, so a stopped attempt leaves through the same clean-up
// and error report as a failed one.
void throw_if_stopped(const std::stop_token& stop) {
    if (stop.stop_requested()) {
        throw Error(http::STOPPED_TEXT);
    }
}

// Reads errno, so it has to be called directly after the file operation that failed.
Error unwritable(const QFileDevice& file) {
    return Error(QString("Die Datei %1 konnte nicht geschrieben werden: %2")
                     .arg(QDir::toNativeSeparators(file.fileName()), file_reason(file, errno)));
}

void download_archive(const QString& url, const QString& path, const Reporter& report,
                      const UpdateSetup& setup, std::stop_token stop) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw unwritable(file);
    }
    qint64 total = 0;
    qint64 received = 0;
    // The two handlers share `total` and `received` by reference; both variables outlive the
    // http::get call below, which is given the handlers.
    const http::BodyHandler body{
        .on_start = [&total](qint64 content_length) { total = content_length; },
        .on_piece =
            [&](const QByteArray& piece) {
                if (file.write(piece) != piece.size()) {
                    throw unwritable(file);
                }
                received += piece.size();
                // `total` is 0 until a length is announced. Without a positive one no progress is
                // reported, and _download_report is never asked to divide by zero.
                if (total > 0) {
                    const auto [percent, message] = _download_report(received, total);
                    report(percent, message);
                }
            },
    };
    http::get({.url = url,
               .timeout_ms = DOWNLOAD_TIMEOUT_MS,
               .https_only = true,
               .headers = {},
               // Streamed to disk, not held in memory; the signature decides about it.
               .max_bytes = setup.limits.max_download_bytes,
               .trust = setup.trust},
              body, std::move(stop));
    // QFile buffers writes, so a full disk may show only here. Without this check a cut-off
    // archive would surface later as a signature failure, with a misleading reason.
    if (!file.flush()) {
        throw unwritable(file);
    }
}

QByteArray download_signature(const Json& release, const http::TlsTrust& trust,
                              std::stop_token stop) {
    // A release without a signature asset is refused here, and since run_attempt calls this before
    // download_archive, no archive is fetched for it.
    const std::optional<QString> url = _find_signature_url(release);
    if (!url) {
        throw Error(QString("Zum Update fehlt die Signatur \"%1\"; ohne sie wird es nicht "
                            "installiert.")
                        .arg(_get_platform_asset_name() + SIGNATURE_SUFFIX));
    }
    return http::get_all({.url = *url,
                          .timeout_ms = DOWNLOAD_TIMEOUT_MS,
                          .https_only = true,
                          .headers = {},
                          .max_bytes = MAX_SIGNATURE_BYTES,
                          .trust = trust},
                         std::move(stop));
}

// In standalone mode install_path names the program file itself, so its folder is taken; in
// directory mode it already is the folder.
QString program_folder(const UpdateSetup& setup) {
    return setup.standalone ? QFileInfo(setup.install_path).path() : setup.install_path;
}

UpdateFolders update_folders(const UpdateSetup& setup) {
    return UpdateFolders(program_folder(setup),
                         setup.standalone ? QFileInfo(setup.install_path).fileName() : QString());
}

StagingRules staging_rules(const UpdateSetup& setup) {
    return {
        .limits = setup.limits,
        .executable_suffix = platform::executable_suffix(),
        .programs = {_get_executable_name(), "wavrel-cli" + platform::executable_suffix()},
        .standalone_target =
            setup.standalone ? QFileInfo(setup.install_path).fileName() : QString(),
    };
}

// The work folder for one attempt: made private, and removed on every way out unless a
// journal remains, which only a failed roll-back leaves for the next start.
class WorkFolder {
public:
    explicit WorkFolder(const UpdateFolders& folders) : folders_(folders) {
        make_folder(folders.work, "Der Arbeitsordner des Updates");
        // Leaves access to the owner alone, before anything is downloaded or unpacked into the
        // folder.
        QFile::setPermissions(folders.work, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner);
    }
    ~WorkFolder() {
        // While a journal exists the backup folder may hold the only copies of the old files, so
        // deleting the work folder would lose them.
        if (!QFileInfo::exists(folders_.journal)) {
            QDir(folders_.work).removeRecursively();
        }
    }
    // A copy would delete the folder in its own destructor while the first object still relies on
    // it.
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

private:
    // Held by reference: the UpdateFolders object must outlive this one, as it does in
    // run_attempt, where it is declared first.
    const UpdateFolders& folders_;
};

void take_lock(QLockFile& lock) {
    // Only a running holder counts: an update may take long, and a killed one leaves the
    // file of a process that is gone.
    lock.setStaleLockTime(0);
    // Does not wait: a second attempt fails at once with a message instead of queuing behind the
    // first.
    if (!lock.tryLock(0)) {
        throw Error("Gerade läuft schon ein Update dieses Programms; bitte warten, bis es "
                    "fertig ist.");
    }
}

void at_step(const UpdateSetup& setup, const QString& step) {
    // The hook is optional, and calling an empty std::function would throw std::bad_function_call.
    if (setup.at_step) {
        setup.at_step(step);
    }
}

// Everything from the download to the finished installation; the work folder is gone when
// this returns or throws, unless a failed roll-back left it for the next start.
void run_attempt(const Json& release, const QString& archive_url, const Reporter& report,
                 const UpdateSetup& setup, const std::stop_token& stop) {
    const UpdateFolders folders = update_folders(setup);
    // Declared before `work`, so it is destroyed after it: the work folder is cleared while the
    // lock is still held, and no other process can start using it in between.
    QLockFile lock(folders.lock);
    take_lock(lock);
    // These two calls must come before WorkFolder is made. The first clears what an earlier run
    // left, the second throws if the folder is still there, and WorkFolder then creates it anew.
    recover_work_folder(folders);
    require_previous_update_finished(folders);
    const WorkFolder work(folders);
    // Parsed before any request is sent, so an unusable key fails the attempt without a download.
    const signature::PublicKey key = signature::parse_public_key(setup.public_key);
    const QByteArray signature_text = download_signature(release, setup.trust, stop);
    download_archive(archive_url, folders.download, report, setup, stop);
    // Must precede stage_release, so that nothing is unpacked from an archive whose signature has
    // not been checked. The trusted comment from verify_file is then held against the release's
    // tag, the running version and the platform, since a signature alone does not say which
    // release was asked for.
    check_release_binding(signature::verify_file(folders.download, signature_text, key),
                          json_text(release, "tag_name", {}), setup.current_version,
                          _get_platform_name());
    at_step(setup, "downloaded");

    report(85, "Entpacken …");
    const QStringList files = stage_release(folders, staging_rules(setup));
    // The last moment at which the attempt can be given up without touching the program.
    throw_if_stopped(stop);
    at_step(setup, "staged");

    report(90, "Installation …");
    // Takes no stop token: once the moves begin, a stop request is no longer looked at, and the
    // installation either completes or is rolled back.
    install_staged(folders, files, setup.at_step);
    report(100, "Update abgeschlossen! Bitte Programm neu starten.");
}

} // namespace

const QString& CURRENT_VERSION() {
    // Read at the first call and kept for the rest of the run, as in the getters below. Being
    // local, the value does not depend on the order in which static objects of different source
    // files are initialised.
    static const QString value = identity_text("app_version");
    return value;
}

const QString& GITEA_API_BASE() {
    static const QString value = identity_text("gitea_api_base");
    return value;
}

const QString& REPO_OWNER() {
    static const QString value = identity_text("repo_owner");
    return value;
}

const QString& REPO_NAME() {
    static const QString value = identity_text("repo_name");
    return value;
}

const QString& RELEASES_URL() {
    static const QString value =
        GITEA_API_BASE() + "/repos/" + REPO_OWNER() + "/" + REPO_NAME() + "/releases";
    return value;
}

const QString& UPDATE_PUBLIC_KEY() {
    static const QString value = identity_text("update_public_key");
    return value;
}

const QString& get_current_version() {
    return CURRENT_VERSION();
}

// Makes a tag from the server fit to show on one line: it is shortened to at most
// DISPLAY_TAG_LENGTH UTF-16 units, and control, format and line-separating characters become
// spaces.
QString display_tag(const QString& tag) {
    // Cut first: a tag of a megabyte must cost no more than a short one.
    QString shown = tag.left(DISPLAY_TAG_LENGTH);
    if (tag.size() > DISPLAY_TAG_LENGTH) {
        // Makes room for the ellipsis. Dropping one unit would leave the unit at LENGTH - 2 as the
        // last; if that is a high surrogate, it goes too, so that no half character remains.
        shown.chop(shown[DISPLAY_TAG_LENGTH - 2].isHighSurrogate() ? 2 : 1);
        shown += QChar(0x2026);
    }
    for (QChar& c : shown) {
        switch (c.category()) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            c = ' ';
            break;
        default:
            break;
        }
    }
    return shown;
}

// Throws when the request fails or the body is not JSON. Whether the document has the shape of a
// release list is left to newer_release.
Json _fetch_json(const QString& url, const http::TlsTrust& trust, std::stop_token stop) {
    const QByteArray body = http::get_all({.url = url,
                                           .timeout_ms = FETCH_TIMEOUT_MS,
                                           .https_only = false,
                                           .headers = {{"Accept", "application/json"}},
                                           .max_bytes = MAX_RELEASE_LIST_BYTES,
                                           .trust = trust},
                                          std::move(stop));
    std::optional<Json> document = parse_json(body);
    if (!document) {
        throw Error(QString("Die Antwort von %1 ist kein gültiges JSON.").arg(url));
    }
    return std::move(*document);
}

std::optional<Json> _find_newer_release(const QString& releases_url, const QString& current_version,
                                        const http::TlsTrust& trust, std::stop_token stop) {
    return newer_release(_fetch_json(releases_url, trust, std::move(stop)), current_version);
}

std::optional<Json> _check_releases(const QString& releases_url, const QString& current_version,
                                    const http::TlsTrust& trust, std::stop_token stop) {
    // Catches failures of the request, the parsing and the list's format alike; a stopped request
    // that throws also ends as "no release".
    try {
        return _find_newer_release(releases_url, current_version, trust, std::move(stop));
    } catch (const std::exception&) {
        // The window cannot tell a failed check from being up to date, by design.
        return std::nullopt;
    }
}

std::optional<Json> check_for_updates(std::stop_token stop) {
    return _check_releases(RELEASES_URL(), CURRENT_VERSION(), SYSTEM_TRUST, std::move(stop));
}

// Unlike check_for_updates, lets the exception through, so the caller can tell a failed check from
// an up-to-date program.
std::optional<Json> find_newer_release(std::stop_token stop) {
    return _find_newer_release(RELEASES_URL(), CURRENT_VERSION(), SYSTEM_TRUST, std::move(stop));
}

bool can_update_installation(const QString& folder) {
    // Asks the system, not the permission bits: a read-only mount refuses even root.
    const QFileInfo info(folder);
    return info.isDir() && info.isWritable();
}

QString _get_platform_name() {
    return platform::system_name();
}

QString _get_platform_asset_name() {
    return "wavrel-Converter-" + _get_platform_name() + ".zip";
}

QString _get_executable_name() {
    return "wavrel-Converter" + platform::executable_suffix();
}

std::optional<QString> _find_download_url(const Json& release) {
    return asset_url(release, _get_platform_asset_name());
}

// The signature is expected under the archive's full name plus the suffix, so "x.zip" goes with
// "x.zip.minisig".
std::optional<QString> _find_signature_url(const Json& release) {
    return asset_url(release, _get_platform_asset_name() + SIGNATURE_SUFFIX);
}

std::pair<int, QString> _download_report(qint64 received, qint64 total) {
    // Maps the download to 10 to 80 percent, between the 10 reported at the start and the 85 for
    // unpacking. With 512000 of 1024000 bytes, 0.5 * 70 + 10 gives 45, and the text says 500 KB.
    // The cap holds when more arrives than was announced. `total` must not be 0.
    const int percent = std::min(80, int(double(received) / double(total) * 70) + 10);
    return {percent, QString("Heruntergeladen: %1 KB").arg(received / 1024)};
}

UpdateSetup _program_setup() {
    const bool standalone = config::is_standalone();
    return {
        .standalone = standalone,
        .install_path =
            standalone ? QCoreApplication::applicationFilePath() : config::program_directory(),
        .public_key = UPDATE_PUBLIC_KEY(),
        .current_version = CURRENT_VERSION(),
        .limits = {},
        .trust = SYSTEM_TRUST,
        .at_step = {},
    };
}

bool _download_and_install_update(const Json& release, const ProgressCallback& progress_callback,
                                  const UpdateSetup& setup, std::stop_token stop) {
    // Wraps the callback so that the steps can report without checking whether one was given.
    const Reporter report = [&progress_callback](int percent, const QString& message) {
        if (progress_callback) {
            progress_callback(percent, message);
        }
    };
    const std::optional<QString> archive_url = _find_download_url(release);
    // Checked before the attempt begins: without an archive for this platform neither the lock nor
    // the work folder is touched.
    if (!archive_url) {
        report(0, NO_ASSET_TEXT);
        return false;
    }
    report(10, "Download wird gestartet …");
    try {
        run_attempt(release, *archive_url, report, setup, stop);
        return true;
    } catch (const std::exception& failure) {
        // Failures from run_attempt end here as percent 0 with the reason, and the caller gets
        // false. By then the lock has been released, as the objects in run_attempt are already
        // destroyed.
        report(0, "Fehler: " + QString::fromUtf8(failure.what()));
        return false;
    }
}

bool download_and_install_update(const Json& release, const ProgressCallback& progress_callback,
                                 std::stop_token stop) {
    return _download_and_install_update(release, progress_callback, _program_setup(),
                                        std::move(stop));
}

void recover_interrupted_update() {
    const UpdateFolders folders = update_folders(_program_setup());
    _recover_interrupted_update(folders.program, folders.standalone_executable);
}

void _recover_interrupted_update(const QString& program_folder,
                                 const QString& standalone_executable) {
    const UpdateFolders folders(program_folder, standalone_executable);
    // The usual start has nothing to recover and returns here, without creating a lock file in the
    // program folder.
    if (!QFileInfo::exists(folders.work) && !QFileInfo::exists(folders.standalone_backup)) {
        return;
    }
    QLockFile lock(folders.lock);
    // With 0, a lock does not expire by age, so a long update in another process keeps it. If it
    // is held, recovery is skipped without an error.
    lock.setStaleLockTime(0);
    // An update under way in another process owns the folder.
    if (lock.tryLock(0)) {
        // Errors are not caught here: when the old files cannot be put back, the exception reaches
        // whoever started the recovery.
        remove_leftover_backups(folders);
    }
}

} // namespace wavrel::updater
