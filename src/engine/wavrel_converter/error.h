#pragma once

#include <QString>
#include <cstring>
#include <stdexcept>

namespace wavrel {

// The failure every engine operation throws. The message is German and fit to show
// to a user as it stands.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

// The system's own words for an errno value, for the reason part of a German message.
inline QString system_reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace wavrel
