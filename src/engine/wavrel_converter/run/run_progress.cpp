#include "wavrel_converter/run/run_progress.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>

namespace wavrel::converter {

namespace {

// The rate of the first moments says little: every file starts an ffmpeg first, and the
// first progress lines come late. An estimate waits for both a few seconds of the run and a
// share of its audio, so that it does not jump about; a run that is over within these
// seconds needs none.
constexpr double MIN_ELAPSED_SECONDS = 3.0;
constexpr double MIN_SHARE_DONE = 0.05;

// Below a minute in steps of five seconds, then in minutes: finer steps would only flicker.
QString rounded_duration(double seconds) {
    constexpr double STEP = 5.0;
    if (seconds < 60.0 - STEP / 2) {
        return QString("%1 s").arg(std::max(STEP, std::round(seconds / STEP) * STEP));
    }
    const auto minutes = qint64(std::llround(seconds / 60.0));
    if (minutes < 60) {
        return QString("%1 min").arg(minutes);
    }
    const qint64 rest = minutes % 60;
    return rest == 0 ? QString("%1 h").arg(minutes / 60)
                     : QString("%1 h %2 min").arg(minutes / 60).arg(rest);
}

} // namespace

double steady_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

RunProgress::RunProgress(int total, Clock clock)
    : total_(std::max(total, 0)), clock_(std::move(clock)), start_(clock_()), percent_(total_, -1),
      weight_(total_, 1.0), weight_total_(total_) {}

void RunProgress::set_durations(const QList<double>& seconds) {
    start_ = clock_();
    const double known = std::accumulate(seconds.begin(), seconds.end(), 0.0);
    if (seconds.size() != total_ || !(known > 0.0)) {
        return;
    }
    weight_ = seconds;
    weight_total_ = known;
    weight_done_ = 0.0;
    for (int index = 0; index < total_; ++index) {
        weight_done_ += weight_[index] * std::max(percent_[index], 0) / 100.0;
    }
}

bool RunProgress::report(int index, int percent) {
    const int bounded = std::clamp(percent, 0, 100);
    if (index < 0 || index >= total_ || is_finished(index) || percent_[index] == bounded) {
        return false;
    }
    weight_done_ += weight_[index] * (bounded - std::max(percent_[index], 0)) / 100.0;
    percent_[index] = bounded;
    if (bounded == 100) {
        ++finished_;
    }
    return true;
}

bool RunProgress::is_finished(int index) const {
    return index >= 0 && index < total_ && percent_[index] >= 100;
}

double RunProgress::fraction() const {
    // The running sum may end a hair below the total; a run whose files are all finished is
    // complete, with a full bar and no time left.
    if (finished_ == total_) {
        return 1.0;
    }
    return weight_total_ > 0.0 ? std::clamp(weight_done_ / weight_total_, 0.0, 1.0) : 0.0;
}

QString RunProgress::time_left() const {
    // The rate is the same whether measured in seconds of audio or in shares of the run.
    return time_left_text(fraction(), 1.0, clock_() - start_);
}

QString time_left_text(double done, double total, double elapsed) {
    if (total <= 0.0 || done >= total || elapsed < MIN_ELAPSED_SECONDS ||
        done < MIN_SHARE_DONE * total) {
        return {};
    }
    return "noch etwa " + rounded_duration((total - done) * elapsed / done);
}

QString progress_label(int finished, int total, const QString& time_left) {
    const QString count = QString("%1 / %2").arg(finished).arg(total);
    return time_left.isEmpty() ? count : count + " · " + time_left;
}

} // namespace wavrel::converter
