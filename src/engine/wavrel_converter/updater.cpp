/*
 * Checks a release list for a newer version, and downloads, verifies and installs the archive of a
 * chosen release. The check runs from _fetch_json to newer_release, and its caller chooses whether
 * a failure is thrown or answered with nothing. The installation runs through run_attempt:
 * signature, archive, verification, unpacking, then either one executable or a tree of files is
 * replaced. Helpers signal failure by throwing, and _download_and_install_update turns that into a
 * last report and false. The functions share only constants read once from the configuration; an
 * attempt's files live in a temporary folder of its own.
 */
#include "updater.h"
#include "updater_detail.h"

#include "config.h"
#include "error.h"
#include "folder.h"
#include "http_client.h"
#include "signature.h"
#include "zip_extract.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>

namespace wavrel::updater {

namespace {

constexpr int FETCH_TIMEOUT_MS = 15'000;
constexpr int DOWNLOAD_TIMEOUT_MS = 120'000;
constexpr qsizetype COPY_SIZE = 64 * 1024;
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
    // Null has no case of its own and falls to the default, so it counts as false.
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

// A missing member counts as false, so a release that says nothing about "draft" is taken as
// published.
bool member_truthy(const Json& record, const char* key) {
    const auto it = record.find(key);
    return it != record.end() && truthy(*it);
}

// Decimal digits with an optional sign; white space around the piece does not count.
std::optional<qlonglong> whole_number(const QString& piece) {
    const QString text = piece.trimmed();
    // The digits are checked by hand after the optional sign: " +7 " gives 7, while "", "-" and
    // "7a" give nothing.
    const qsizetype first_digit = text.startsWith('+') || text.startsWith('-') ? 1 : 0;
    if (text.size() == first_digit || !std::all_of(text.begin() + first_digit, text.end(),
                                                   [](QChar c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // Only overflow can still fail here, since the text is known to be digits; a number too large
    // for 64 bits is refused and not cut.
    bool ok = false;
    const qlonglong number = text.toLongLong(&ok);
    return ok ? std::optional(number) : std::nullopt;
}

// "2.1.0" gives 2, 1, 0. One piece that is no number voids the whole version: "2.1.0-rc1" fails at
// "0-rc1", and no partial list is returned.
std::optional<QList<qlonglong>> version_numbers(const QString& version) {
    QList<qlonglong> numbers;
    for (const QString& piece : version.split('.')) {
        const std::optional<qlonglong> number = whole_number(piece);
        if (!number) {
            return std::nullopt;
        }
        numbers << *number;
    }
    return numbers;
}

// A missing tag gives an empty text, which makes newer_release stop without an offer, while a tag
// of another type throws. The text compared is the one without leading "v"s, because the running
// version has none.
QString stripped_tag(const Json& release) {
    const auto tag = release.find("tag_name");
    if (tag == release.end()) {
        return {};
    }
    if (!tag->is_string()) {
        throw Error(UNEXPECTED_RELEASE_LIST);
    }
    QString text = to_qstring(tag->get<std::string>());
    while (text.startsWith('v')) {
        text.remove(0, 1);
    }
    return text;
}

// The server lists the newest release first: drafts, prereleases and tags that are no
// version number are passed over, and the first other release decides.
std::optional<Json> newer_release(const Json& releases, const QString& current_version) {
    // Comes before the array check so that null or an empty list means "no release" and not a
    // malformed answer. Other false values, such as 0 or an empty text, end here as well.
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
        // An equal tag ends the search instead of moving on, so older releases further down are
        // not looked at. The comparison is by text and therefore also works for a running version
        // that is no list of numbers.
        if (tag.isEmpty() || tag == current_version) {
            return std::nullopt;
        }
        const auto offered = version_numbers(tag);
        // When the running version itself cannot be read as numbers, each release reaching this
        // point is passed over and nothing is offered.
        const auto running = version_numbers(current_version);
        if (!offered || !running) {
            continue;
        }
        // The running version must sort before the offered one: 2.9.0 against 2.10.0 gives the
        // release, since 9 < 10 as numbers. An older release gives nothing and also ends the
        // search.
        return std::ranges::lexicographical_compare(*running, *offered) ? std::optional(release)
                                                                        : std::nullopt;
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
        // The first asset with a matching name decides. If it has no address the answer is
        // nothing, even when a later asset has the same name.
        if (json_text(asset, "name", {}).toLower() == asset_name.toLower()) {
            const QString url = json_text(asset, "browser_download_url", {});
            return url.isEmpty() ? std::nullopt : std::optional(url);
        }
    }
    return std::nullopt;
}

using Reporter = std::function<void(int percent, const QString& message)>;

// Cancelling is cooperative: the requests get the token themselves, and this check covers the
// steps between them. Throwing sends a stop down the same path as a failure, with its own text.
void throw_if_stopped(const std::stop_token& stop) {
    if (stop.stop_requested()) {
        throw Error(http::STOPPED_TEXT);
    }
}

// errno is read while the message is built, so this must directly follow the failed operation.
Error unwritable(const QFileDevice& file) {
    return Error(QString("Die Datei %1 konnte nicht geschrieben werden: %2")
                     .arg(QDir::toNativeSeparators(file.fileName()), file_reason(file, errno)));
}

// Writes each piece to disk as it arrives and reports progress after it. The caller supplies a
// path inside its temporary folder, so a partial file left by a throw disappears with that folder.
void download_archive(const QString& url, const QString& path, const Reporter& report,
                      const http::TlsTrust& trust, std::stop_token stop) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw unwritable(file);
    }
    // Stays 0 until on_start delivers the length. While it is not positive no progress is
    // reported, which also keeps _download_report from dividing by zero.
    qint64 total = 0;
    qint64 received = 0;
    const http::BodyHandler body{
        .on_start = [&total](qint64 content_length) { total = content_length; },
        .on_piece =
            [&](const QByteArray& piece) {
                if (file.write(piece) != piece.size()) {
                    throw unwritable(file);
                }
                received += piece.size();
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
               .max_bytes = 0,
               .trust = trust},
              body, std::move(stop));
    // QFile buffers its writes, so a full disk may show only here; the destructor would close the
    // file without telling anyone.
    if (!file.flush()) {
        throw unwritable(file);
    }
}

QByteArray download_signature(const Json& release, const http::TlsTrust& trust,
                              std::stop_token stop) {
    // A release without a signature file is refused at this point, before run_attempt has
    // downloaded anything of the archive.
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

// Everything from the temporary folder to the finished installation; the folder is gone
// when this returns or throws.
void run_attempt(const Json& release, const QString& archive_url, const Reporter& report,
                 const UpdateSetup& setup, const std::stop_token& stop) {
    // Its destructor deletes the folder with the archive and the unpacked files, on success as on
    // a throw. The installers must therefore copy what they need before this function returns.
    QTemporaryDir work(QDir(setup.temp_parent).filePath("wavrel_update_XXXXXX"));
    if (!work.isValid()) {
        throw Error(QString("Der temporäre Ordner für das Update konnte nicht angelegt werden: %1")
                        .arg(work.errorString()));
    }
    // The key is parsed and the small signature fetched before the large archive, so an unusable
    // key or a missing signature costs no long download.
    const signature::PublicKey key = signature::parse_public_key(setup.public_key);
    const QByteArray signature_text = download_signature(release, setup.trust, stop);
    const QString archive_path = work.filePath("update.zip");
    download_archive(archive_url, archive_path, report, setup.trust, stop);
    // Works on the finished file and must stay ahead of the unpacking; in the other order
    // unverified content would be written out first.
    signature::verify_file(archive_path, signature_text, key);

    report(85, "Entpacken...");
    const QString extract_dir = work.filePath("extracted");
    archive::extract_zip(archive_path, extract_dir);
    // The last moment at which the attempt can be given up without touching the program.
    throw_if_stopped(stop);

    // No step after this looks at the stop token, and neither installer receives it, so a stop
    // requested now no longer interrupts the work.
    report(90, "Installation...");
    // install_path means an executable in the first case and a folder in the second; the flag and
    // the path must be set together.
    if (setup.standalone) {
        _install_frozen(extract_dir, setup.install_path);
    } else {
        _install_script(extract_dir, setup.install_path);
    }
    report(100, "Update abgeschlossen! Bitte Programm neu starten.");
}

// ---- installation

constexpr QFileDevice::Permissions EXECUTE_BITS =
    QFileDevice::ExeOwner | QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther;

// The source's permission bits plus the execute bits of the file it replaces: a program
// or ffmpeg packed without them (on Windows, say) must stay startable.
QFileDevice::Permissions replacing_permissions(const QFile& source, const QString& destination) {
    // A source with 0644 that replaces a file with 0755 ends up with 0755. A destination that does
    // not exist yet contributes no bits, so a new file gets just those of the source.
    return source.permissions() | (QFile::permissions(destination) & EXECUTE_BITS);
}

// Writes `destination` beside itself and renames it into place, so the old file stays
// whole until the new one is complete; this also replaces a running executable, which
// cannot be written to. Permission bits (or `mode`) and time stamps come along.
void copy_file_replacing(const QString& source, const QString& destination,
                         std::optional<QFileDevice::Permissions> mode = std::nullopt) {
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly)) {
        throw Error(QString("Die Datei %1 aus dem Update konnte nicht gelesen werden: %2")
                        .arg(QDir::toNativeSeparators(source), file_reason(input, errno)));
    }
    // Data goes to a temporary file in the destination's folder until commit renames it. If
    // anything throws before that, the destructor discards the temporary file and the destination
    // is as it was.
    QSaveFile output(destination);
    if (!output.open(QIODevice::WriteOnly)) {
        throw unwritable(output);
    }
    QByteArray buffer(COPY_SIZE, Qt::Uninitialized);
    qint64 count = 0;
    // read gives 0 at the end and -1 on an error. The condition after the loop tests the sign
    // first; without that a copy cut short by a read error would be committed over a whole file.
    while ((count = input.read(buffer.data(), buffer.size())) > 0) {
        if (output.write(buffer.constData(), count) != count) {
            throw unwritable(output);
        }
    }
    // Time stamps go last: a later write would move them again.
    if (count < 0 || !output.flush() ||
        !output.setPermissions(mode.value_or(replacing_permissions(input, destination))) ||
        !output.setFileTime(input.fileTime(QFileDevice::FileAccessTime),
                            QFileDevice::FileAccessTime) ||
        !output.setFileTime(input.fileTime(QFileDevice::FileModificationTime),
                            QFileDevice::FileModificationTime) ||
        !output.commit()) {
        throw unwritable(output);
    }
}

// Depth first, a folder's own file before its sub-folders, in the order the file system
// lists them. The file system itself compares the name, in its own letter-case rules.
std::optional<QString> find_file_named(const QString& folder, const QString& name) {
    const QDir dir(folder);
    if (QFileInfo(dir.filePath(name)).isFile()) {
        return dir.filePath(name);
    }
    // Hidden folders are searched too. Symbolic links are left out, since one that points to a
    // parent folder would make the recursion run in circles.
    const QStringList sub_folders = dir.entryList(
        QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Unsorted);
    for (const QString& sub_folder : sub_folders) {
        if (auto found = find_file_named(dir.filePath(sub_folder), name)) {
            return found;
        }
    }
    return std::nullopt;
}

// True when any part of the path starts with a dot, folder or file: ".git/config" and
// "docs/.cache/a.txt" match, "lib.d/a.txt" does not.
bool has_hidden_component(const QString& relative_path) {
    const QStringList components = relative_path.split('/');
    return std::any_of(components.begin(), components.end(),
                       [](const QString& component) { return component.startsWith('.'); });
}

// A missing file is the normal case and no error; only a file that exists and resists deletion
// throws.
void remove_if_present(const QString& path) {
    QFile file(path);
    if (file.exists() && !file.remove()) {
        throw Error(QString("Die alte Sicherungsdatei %1 konnte nicht gelöscht werden: %2")
                        .arg(QDir::toNativeSeparators(path), file_reason(file, errno)));
    }
}

} // namespace

const QString& CURRENT_VERSION() {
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

// Built from three values that are each fixed at their first use, so the first call here freezes
// those as well, and the configuration must be complete before it.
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

QString display_tag(const QString& tag) {
    // Cut first: a tag of a megabyte must cost no more than a short one.
    QString shown = tag.left(DISPLAY_TAG_LENGTH);
    if (tag.size() > DISPLAY_TAG_LENGTH) {
        // Makes room for the ellipsis: a tag of 100 units is cut to 64, loses one and gains "…",
        // again 64. When the unit before the last is a high surrogate, both units of that
        // character go, or half a character would remain; the result then has 63.
        shown.chop(shown[DISPLAY_TAG_LENGTH - 2].isHighSurrogate() ? 2 : 1);
        shown += QChar(0x2026);
    }
    // Replaces unit for unit, so the length set above stays the same; a line break or tab in the
    // tag becomes a single space.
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

Json _fetch_json(const QString& url, const http::TlsTrust& trust, std::stop_token stop) {
    const QByteArray body = http::get_all({.url = url,
                                           .timeout_ms = FETCH_TIMEOUT_MS,
                                           .https_only = false,
                                           .headers = {{"Accept", "application/json"}},
                                           .max_bytes = MAX_RELEASE_LIST_BYTES,
                                           .trust = trust},
                                          std::move(stop));
    // An answer that arrives but does not parse becomes an Error naming the address, so callers
    // handle it like a failed request.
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

std::optional<Json> find_newer_release(std::stop_token stop) {
    return _find_newer_release(RELEASES_URL(), CURRENT_VERSION(), SYSTEM_TRUST, std::move(stop));
}

bool can_update_installation(const QString& folder) {
    // Asks the system, not the permission bits: a read-only mount refuses even root.
    const QFileInfo info(folder);
    // A path that is missing or names a plain file also answers false.
    return info.isDir() && info.isWritable();
}

// asset_url compares this with the asset names of a release, so it must match what releases
// publish, apart from letter case. Systems other than Windows and macOS get the Linux archive.
QString _get_platform_asset_name() {
#if defined(Q_OS_WIN)
    return "wavrel-Converter-windows.zip";
#elif defined(Q_OS_MACOS)
    return "wavrel-Converter-macos.zip";
#else
    return "wavrel-Converter-linux.zip";
#endif
}

// The name searched for inside the unpacked archive. The installed program may have been renamed
// by its user; its own path comes from install_path.
QString _get_executable_name() {
#ifdef Q_OS_WIN
    return "wavrel-Converter.exe";
#else
    return "wavrel-Converter";
#endif
}

std::optional<QString> _find_download_url(const Json& release) {
    return asset_url(release, _get_platform_asset_name());
}

std::optional<QString> _find_signature_url(const Json& release) {
    return asset_url(release, _get_platform_asset_name() + SIGNATURE_SUFFIX);
}

// Maps the download onto 10 to 80 percent, leaving the rest to the steps after it: half received
// gives 0.5 * 70 + 10 = 45, everything gives 80. The division is done in double, since whole
// numbers would give 0 until the end. The cap holds when more arrives than announced. `total` must
// be positive.
std::pair<int, QString> _download_report(qint64 received, qint64 total) {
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
        .temp_parent = QDir::tempPath(),
        .trust = SYSTEM_TRUST,
    };
}

bool _download_and_install_update(const Json& release, const ProgressCallback& progress_callback,
                                  const UpdateSetup& setup, std::stop_token stop) {
    // Calling an empty std::function throws, so the test sits here once and the steps can report
    // without asking whether anyone listens.
    const Reporter report = [&progress_callback](int percent, const QString& message) {
        if (progress_callback) {
            progress_callback(percent, message);
        }
    };
    // Checked before the first progress report, so a release without an archive for this system
    // ends with the single report that says so.
    const std::optional<QString> archive_url = _find_download_url(release);
    if (!archive_url) {
        report(0, NO_ASSET_TEXT);
        return false;
    }
    report(10, "Download wird gestartet...");
    // A stop, a network failure and a full disk all arrive here as exceptions. By the time the
    // handler reports, unwinding has already removed the temporary folder.
    try {
        run_attempt(release, *archive_url, report, setup, stop);
        return true;
    } catch (const std::exception& failure) {
        report(0, "Fehler: " + QString::fromUtf8(failure.what()));
        return false;
    }
}

bool download_and_install_update(const Json& release, const ProgressCallback& progress_callback,
                                 std::stop_token stop) {
    return _download_and_install_update(release, progress_callback, _program_setup(),
                                        std::move(stop));
}

// "tool.exe" gives "tool.old" in the same folder, and "tool" gives "tool.old" too. A dot in first
// place starts no extension, so ".tool" becomes ".tool.old". Staying in the same folder lets the
// executable move there by a plain rename.
QString _backup_path(const QString& current_exe) {
    const QFileInfo info(current_exe);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf('.');
    return QDir(info.path()).filePath((dot > 0 ? name.left(dot) : name) + ".old");
}

// Replaces the one program file. The new executable is looked up before anything is changed, so an
// archive without it leaves the installation and the old backup as they were.
void _install_frozen(const QString& extract_dir, const QString& current_exe) {
    const QString executable_name = _get_executable_name();
    const std::optional<QString> new_exe = find_file_named(extract_dir, executable_name);
    if (!new_exe) {
        throw Error(
            QString("Neue Programmdatei '%1' nicht im Update gefunden.").arg(executable_name));
    }
    const QString backup = _backup_path(current_exe);
    // QFile::rename does not overwrite, so a backup left by an earlier update would block the
    // rename on Windows.
    remove_if_present(backup);
#ifdef Q_OS_WIN
    // Windows lets a running executable be renamed, not replaced: keep it as the backup.
    if (!QFile::rename(current_exe, backup)) {
        throw Error(QString("Das laufende Programm %1 konnte nicht umbenannt werden.")
                        .arg(QDir::toNativeSeparators(current_exe)));
    }
    try {
        copy_file_replacing(*new_exe, current_exe);
    } catch (...) {
        // Keep a startable program at the executable's path.
        QFile::rename(backup, current_exe);
        throw;
    }
#else
    // The mode is fixed at 0755 instead of taken from the unpacked file, so the program starts
    // even if the archive stored no execute bit.
    copy_file_replacing(*new_exe, current_exe,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                            QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                            QFileDevice::ReadOther | QFileDevice::ExeOther);
#endif
}

// Lays the unpacked files over the program folder at the same relative paths. It only adds and
// replaces: a file that the update does not contain stays where it is.
void _install_script(const QString& extract_dir, const QString& project_dir) {
    const QDir source_root(extract_dir);
    const QDir target_root(project_dir);
    // QDir::Hidden is needed for files that Windows merely flags as hidden; names with a leading
    // dot are sorted out in the loop.
    QDirIterator entries(extract_dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString source = entries.next();
        const QString relative = source_root.relativeFilePath(source);
        // Tested on the relative path, since a dot folder above the temporary folder would
        // otherwise make each file count as hidden and nothing would be installed.
        if (has_hidden_component(relative)) {
            continue;
        }
        const QString destination = target_root.filePath(relative);
        // A release can bring new sub-folders, and QSaveFile creates none: without this, opening
        // the first file in one would fail.
        make_folder(QFileInfo(destination).absolutePath());
        copy_file_replacing(source, destination);
    }
}

} // namespace wavrel::updater
