#pragma once

#include <QList>
#include <QString>
#include <functional>

// The overall progress of a batch as the window and the command line show it: the seconds of
// audio converted out of the run's total, and the time left.
namespace wavrel::converter {

// Seconds since a fixed point in the past; only differences count.
using Clock = std::function<double()>;

// A steady clock that system time changes do not move.
double steady_seconds();

// Follows the progress reports of one batch. Not thread-safe: the batch reports from several
// threads, so its owner holds a lock around every call.
class RunProgress {
public:
    explicit RunProgress(int total, Clock clock = steady_seconds);

    // The seconds of audio of every entry, index for index, as the batch reports them before
    // its first file starts. Each entry then weighs its duration; one whose duration could not
    // be read weighs nothing. Until then, and when no duration is known at all, every entry
    // weighs the same. The time left is measured from here: reading the durations ahead is
    // not converting.
    void set_durations(const QList<double>& seconds);

    // One report of the batch's progress callback. An entry counts as finished at its first
    // report of 100; later reports of it (the batch's final report) change nothing. False
    // when the report changes nothing.
    bool report(int index, int percent);

    bool is_finished(int index) const;
    int finished_count() const { return finished_; }
    int total() const { return total_; }
    // Converted part of the run's audio, from 0 to 1.
    double fraction() const;
    // "noch etwa 4 min", or empty while too little is known (see time_left_text).
    QString time_left() const;

private:
    const int total_;
    const Clock clock_;
    double start_;
    // Last percent reported per entry; -1 before the entry's first report.
    QList<int> percent_;
    QList<double> weight_;
    double weight_total_;
    // The weight converted so far, kept up to date: a run of thousands of files reports
    // many times a second.
    double weight_done_ = 0.0;
    int finished_ = 0;
};

// The time left of a run that has converted `done` of `total` seconds of audio in `elapsed`
// seconds, at the rate so far, in German ("noch etwa 40 s", "noch etwa 4 min", "noch etwa
// 1 h 20 min"); empty while too little is known to tell, and once nothing is left.
QString time_left_text(double done, double total, double elapsed);

// The overall label: "3 / 12", or "3 / 12 · noch etwa 4 min" with a time left.
QString progress_label(int finished, int total, const QString& time_left);

} // namespace wavrel::converter
