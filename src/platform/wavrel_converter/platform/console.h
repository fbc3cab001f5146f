#pragma once

#include <optional>

// The terminal or console a command-line run writes to.
namespace wavrel::platform {

// Umlauts in messages and file names reach the console as UTF-8. Call once at start.
void use_utf8_console();

// Whether standard error is a terminal that understands the escape sequences that redraw a
// line, switched on where the console needs that.
bool stderr_can_redraw();

// The width of the terminal behind standard error; nothing when it is none.
std::optional<int> stderr_columns();

} // namespace wavrel::platform
