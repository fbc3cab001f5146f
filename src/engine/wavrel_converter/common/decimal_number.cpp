/*
 * Reads numbers with QString's locale-independent conversion, then turns away the infinities and
 * NaN it accepts.
 */
#include "wavrel_converter/common/decimal_number.h"

#include <cmath>

namespace wavrel {

std::optional<double> parse_number(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional(value) : std::nullopt;
}

} // namespace wavrel
