#pragma once

#include <optional>

namespace wavrel::platform {

// Whether the user chose dark windows, where the system keeps that choice apart from what
// the toolkit reports; nothing where it does not or the choice is not set.
std::optional<bool> system_prefers_dark();

} // namespace wavrel::platform
