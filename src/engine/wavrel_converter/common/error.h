#pragma once

#include <QString>
#include <stdexcept>
#include <system_error>

class QFileDevice;

namespace wavrel {

// The failure every engine operation throws. The message is German and fit to show
// to a user as it stands.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

// The reason for an errno value, for the reason part of a German message: German for the
// failures a user can do something about (a full disk, missing rights, a read-only disk, a
// name too long, ...), the system's own words for the rare rest.
QString system_reason(int error);

// The reason for a std::filesystem failure: system_reason for errno values, the system's
// own words for other codes (Windows).
QString system_reason(const std::error_code& error);

// The German reason for the system's own words in `text` (a line FFmpeg printed, "Error
// closing file ...: No space left on device"); empty when it holds none that system_reason
// words in German.
QString system_reason_in(const QString& text);

// The reason a file operation of `file` failed, as system_reason words it. Qt reports the
// system's reason as the C library's (English) text, or "Unknown error" where it lost the
// errno; `error` is the errno taken right after the failed call, used in that case.
QString file_reason(const QFileDevice& file, int error = 0);

} // namespace wavrel
