#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <functional>

namespace wavrel::converter {

// Cuts a byte stream that arrives in pieces into lines. A line ends at LF, at CR, or at
// CR LF (one ending): ffmpeg ends its progress lines with a bare CR, so each update
// becomes a line the moment it is written.
class LineSplitter {
public:
    using LineHandler = std::function<void(const QByteArray&)>;

    explicit LineSplitter(LineHandler on_line) : on_line_(std::move(on_line)) {}

    void feed(QByteArrayView bytes);
    // Hands out a last line that had no ending.
    void finish();

private:
    LineHandler on_line_;
    QByteArray pending_;
    bool after_cr_ = false;
};

} // namespace wavrel::converter
