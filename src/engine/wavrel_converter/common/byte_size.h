#pragma once

#include <QString>

namespace wavrel {

// A size as messages name it: whole megabytes from 1 MB on ("512 MB"), kilobytes below.
QString size_text(qint64 bytes);

} // namespace wavrel
