/*
 * Words byte counts by integer division, dropping fractions: 1536 gives "1 KB", 1023 "0 KB".
 */
#include "wavrel_converter/common/byte_size.h"

namespace wavrel {

QString size_text(qint64 bytes) {
    return bytes >= 1024 * 1024 ? QString("%1 MB").arg(bytes / (1024 * 1024))
                                : QString("%1 KB").arg(bytes / 1024);
}

} // namespace wavrel
