#pragma once

#include <QtGlobal>
#include <optional>

namespace wavrel::platform {

// The most files, pipes and sockets the process may hold open at once; nothing where the
// system sets no such limit or it is unlimited.
std::optional<qint64> open_file_limit();

} // namespace wavrel::platform
