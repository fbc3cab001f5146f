#pragma once

#include <QString>
#include <stdexcept>

namespace wavrel {

// The failure every engine operation throws. The message is German and fit to show
// to a user as it stands.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

} // namespace wavrel
