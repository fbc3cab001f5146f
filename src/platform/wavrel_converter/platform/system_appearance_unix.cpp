#include "wavrel_converter/platform/system_appearance.h"

namespace wavrel::platform {

// The desktops of Linux and macOS tell their scheme through the toolkit's palette.
std::optional<bool> system_prefers_dark() {
    return std::nullopt;
}

} // namespace wavrel::platform
