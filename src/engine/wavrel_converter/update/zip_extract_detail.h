#pragma once

#include <QString>

// The pieces of the archive reader that only zip_extract.cpp and the tests use, kept out of
// zip_extract.h so that they are no part of the module's interface. No other header includes this
// one.

namespace wavrel::archive {

// The relative path an entry is unpacked to: "/" separates components (on Windows "\"
// as well); a leading drive and every empty, "." and ".." component are dropped.
// Empty when nothing remains.
QString _safe_entry_path(const QString& entry_name);

} // namespace wavrel::archive
