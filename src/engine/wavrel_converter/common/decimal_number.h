#pragma once

#include <QString>
#include <optional>

namespace wavrel {

// A finite decimal number written in text, blanks around it allowed ("-23.54", " 2 "), as
// FFmpeg prints them and as the settings hold them; nothing for anything else.
std::optional<double> parse_number(const QString& text);

} // namespace wavrel
