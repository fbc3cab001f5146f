#pragma once

#include <QList>
#include <algorithm>

namespace wavrel::bench {

// The middle one of the timings: one round disturbed by the machine's other work does not
// move it, as it would move a mean.
inline double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace wavrel::bench
