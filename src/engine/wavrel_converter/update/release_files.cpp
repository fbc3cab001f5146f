/*
 * Decides which file names an update may write, using fixed lists of folders, programs and
 * top-level files. parse_manifest cleans each line of the manifest and puts it to is_release_path;
 * one foreign name rejects the whole manifest instead of being skipped.
 */
#include "wavrel_converter/update/release_files.h"

#include "wavrel_converter/common/error.h"

#include <QDir>
#include <QSet>
#include <algorithm>

namespace wavrel::updater {

namespace {

const QStringList RELEASE_FOLDERS = {"lib", "plugins", "translations"};
const QStringList RELEASE_PROGRAMS = {"wavrel-Converter", "wavrel-cli", "ffmpeg", "ffprobe"};
const QStringList RELEASE_TOP_FILES = {MANIFEST_NAME, "icon.ico", "wavrel-converter.png",
                                       "wavrel-converter.desktop", "qt.conf"};

// Windows loads a program's libraries from the program's own folder, so a Windows release
// keeps its DLLs beside the executables.
bool is_windows_library(const QString& name, const QString& executable_suffix) {
    return executable_suffix.compare(".exe", Qt::CaseInsensitive) == 0 &&
           name.endsWith(".dll", Qt::CaseInsensitive);
}

// The leading-dot test covers "." and ".." as well as hidden names, so a path cannot climb out of
// the program folder. Backslash and colon are refused because Windows reads them as a separator
// and as a drive or stream mark.
bool is_plain_component(const QString& component) {
    return !component.isEmpty() && !component.startsWith('.') && !component.contains('\\') &&
           !component.contains(':');
}

} // namespace

bool is_release_path(const QString& path, const QString& executable_suffix) {
    // split keeps empty parts, so "/lib/a", "lib//a" and "lib/" each yield an empty component and
    // fail the test below.
    const QStringList components = path.split('/');
    if (!std::all_of(components.begin(), components.end(), is_plain_component)) {
        return false;
    }
    // A bare "lib" has one component, so it is judged as a top-level file and refused.
    if (components.size() > 1) {
        return RELEASE_FOLDERS.contains(components.first());
    }
    return RELEASE_TOP_FILES.contains(path) || is_windows_library(path, executable_suffix) ||
           std::any_of(RELEASE_PROGRAMS.begin(), RELEASE_PROGRAMS.end(),
                       [&](const QString& program) { return path == program + executable_suffix; });
}

QStringList parse_manifest(const QByteArray& text, const QString& executable_suffix) {
    QStringList paths;
    QSet<QString> seen;
    for (const QString& line : QString::fromUtf8(text).split('\n')) {
        // Trimming also removes the carriage return of a CRLF line, which would otherwise make
        // every name foreign.
        const QString path = line.trimmed();
        if (path.isEmpty() || seen.contains(path)) {
            continue;
        }
        if (!is_release_path(path, executable_suffix)) {
            throw Error(QString("Das Update nennt die Datei \"%1\", die nicht zum Programm gehört; "
                                "es wird nicht installiert, damit keine eigene Datei ersetzt "
                                "wird.")
                            .arg(QDir::toNativeSeparators(path)));
        }
        seen.insert(path);
        paths << path;
    }
    if (paths.isEmpty()) {
        throw Error(QString("Das Update ist unvollständig: Sein Dateiverzeichnis %1 nennt keine "
                            "Datei. Es wurde nichts geändert.")
                        .arg(MANIFEST_NAME));
    }
    return paths;
}

} // namespace wavrel::updater
