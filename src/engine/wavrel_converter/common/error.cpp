/*
 * Words system failures in German through one table keyed by errno. With the number at hand the
 * table is searched directly; with only printed text, the system's own wording of each entry is
 * searched for in it. File failures try the text first and the errno second, and whatever the
 * table does not hold keeps the system's or Qt's words.
 */
#include "wavrel_converter/common/error.h"

#include <QFileDevice>
#include <cerrno>
#include <cstring>

namespace wavrel {

namespace {

struct GermanReason {
    int error;
    const char* text;
};

// What a volunteer can act on: free space, ask for rights, pick another folder or name.
const GermanReason GERMAN_REASONS[] = {
    {ENOSPC, "Kein Platz mehr auf dem Datenträger"},
#ifdef EDQUOT
    {EDQUOT, "Der zugeteilte Speicherplatz auf dem Datenträger ist erschöpft"},
#endif
    {EACCES, "Keine Berechtigung (Zugriff verweigert)"},
    {EPERM, "Vorgang nicht erlaubt (fehlende Berechtigung)"},
    {EROFS, "Der Datenträger ist schreibgeschützt"},
    {ENOENT, "Datei oder Ordner nicht gefunden"},
    {ENOTDIR, "Ein Teil des Pfades ist kein Ordner"},
    {EISDIR, "Dort liegt ein Ordner"},
    {EEXIST, "Die Datei existiert bereits"},
    {ENAMETOOLONG, "Der Name oder Pfad ist zu lang"},
    {EIO, "Ein- oder Ausgabefehler des Datenträgers"},
    {EBUSY, "Die Datei oder das Gerät ist in Benutzung"},
    {EMFILE, "Zu viele offene Dateien"},
    {ENFILE, "Zu viele offene Dateien im System"},
    {EFBIG, "Die Datei ist zu groß für den Datenträger"},
};

} // namespace

QString system_reason(int error) {
    for (const GermanReason& reason : GERMAN_REASONS) {
        if (reason.error == error) {
            return QString::fromUtf8(reason.text);
        }
    }
    return QString::fromLocal8Bit(std::strerror(error));
}

QString system_reason(const std::error_code& error) {
    // Only generic codes are errno values. A Windows system code 5 means access denied, but looked
    // up as an errno it would be EIO.
    return error.category() == std::generic_category() ? system_reason(error.value())
                                                       : QString::fromLocal8Bit(error.message());
}

QString system_reason_in(const QString& text) {
    for (const GermanReason& reason : GERMAN_REASONS) {
        // The wording is asked of the C library at run time, so it matches text from the same
        // library in the same language; the first entry found wins.
        if (text.contains(QString::fromLocal8Bit(std::strerror(reason.error)))) {
            return QString::fromUtf8(reason.text);
        }
    }
    return {};
}

QString file_reason(const QFileDevice& file, int error) {
    const QString text = file.errorString();
    if (const QString german = system_reason_in(text); !german.isEmpty()) {
        return german;
    }
    // An `error` of 0 means that no errno was passed on. Looking it up would word a success, so
    // Qt's text stays.
    if (error != 0 && (text.isEmpty() || text == QLatin1String("Unknown error"))) {
        return system_reason(error);
    }
    return text;
}

} // namespace wavrel
