#include "terminal_progress.h"

#include "signal_stop.h"
#include "wavrel_converter/platform/console.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>

namespace wavrel::cli {

namespace {

constexpr int BAR_WIDTH = 30;
// More running files than this are summed up in one line, so that the block stays lower
// than a terminal window.
constexpr int SHOWN_RUNNING = 8;

// The label comes first, so that a narrow terminal cuts off the bar and not the count.
QString bar_line(const QString& label, double fraction) {
    const int filled = int(fraction * BAR_WIDTH);
    return QString("%1 [%2%3]").arg(label, QString(filled, '#'), QString(BAR_WIDTH - filled, '-'));
}

// How often a log hears of each running file. The environment may shorten it, so that a
// test's recording of seconds shows the lines a sermon of an hour shows.
double line_period() {
    bool ok = false;
    const double seconds = qEnvironmentVariable("WAVREL_PROGRESS_LINE_SECONDS").toDouble(&ok);
    return ok && seconds > 0.0 ? seconds : 10.0;
}

QString escaped_controls(const QString& text, bool keep_line_breaks) {
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control && !(keep_line_breaks && c == '\n')) {
            shown += QString("\\x%1").arg(c.unicode(), 2, 16, QChar('0'));
        } else {
            shown += c;
        }
    }
    return shown;
}

} // namespace

QString printable_text(const QString& text) {
    return escaped_controls(text, true);
}

QString printable_line(const QString& text) {
    return escaped_controls(text, false);
}

TerminalProgress::TerminalProgress(Style style, int total, Sink sink, int columns,
                                   converter::Clock clock)
    : style_(style), sink_(std::move(sink)), columns_(std::max(columns, 20)),
      progress_(total, clock), clock_(std::move(clock)), line_period_(line_period()) {}

void TerminalProgress::set_input_names(const QStringList& names) {
    std::scoped_lock lock(mutex_);
    input_names_ = names;
}

double TerminalProgress::write_due_lines() {
    std::scoped_lock lock(mutex_);
    return write_due_lines_locked();
}

double TerminalProgress::write_due_lines_locked() {
    if (style_ != Style::Lines) {
        return line_period_;
    }
    const double now = clock_();
    double next = line_period_;
    for (auto it = running_.begin(); it != running_.end(); ++it) {
        Running& running = it.value();
        if (now - running.last_line >= line_period_) {
            running.last_line = now;
            const QString name = printable_line(input_names_.value(it.key(), running.name));
            const QString left =
                converter::time_left_text(running.percent, 100.0, now - running.started);
            write(QString("%1: %2 %%3\n")
                      .arg(name, QString::number(running.percent),
                           left.isEmpty() ? QString() : ", " + left));
        }
        next = std::min(next, running.last_line + line_period_ - now);
    }
    return next;
}

void TerminalProgress::start_ticker() {
    if (style_ != Style::Lines) {
        return;
    }
    ticker_ = std::jthread([this](std::stop_token stop) {
        std::mutex pause;
        std::condition_variable_any wake;
        std::unique_lock lock(pause);
        // Until the next line is due (a file that starts meanwhile is due a whole period
        // later), but a second at most: where a stop's wake-up is lost (MinGW's threads lose
        // one now and then), the end of the run waits no longer than that.
        double next = line_period_;
        while (!wake.wait_for(lock, stop, std::chrono::duration<double>(std::min(next, 1.0)),
                              [&] { return stop.stop_requested(); })) {
            next = write_due_lines();
        }
    });
}

void TerminalProgress::set_durations(const QList<double>& seconds) {
    std::scoped_lock lock(mutex_);
    progress_.set_durations(seconds);
}

void TerminalProgress::report(int index, int percent, const QString& file_name) {
    const QString name = printable_line(file_name);
    std::scoped_lock lock(mutex_);
    if (!progress_.report(index, percent)) {
        return;
    }
    if (progress_.is_finished(index)) {
        running_.remove(index);
        if (style_ == Style::Lines) {
            write(QString("%1  %2\n").arg(label(), name));
        }
    } else if (const auto it = running_.find(index); it != running_.end()) {
        it->percent = percent;
    } else {
        const double now = clock_();
        running_.insert(index, {name, percent, now, now});
        if (style_ == Style::Lines) {
            write(QString("Startet: %1\n").arg(name));
        }
    }
    if (style_ == Style::Redrawn) {
        redraw();
    } else {
        write_due_lines_locked();
    }
}

void TerminalProgress::finish() {
    // Before the lock, which the ticker takes: no line of a running file after the end.
    ticker_.request_stop();
    if (ticker_.joinable()) {
        ticker_.join();
    }
    std::scoped_lock lock(mutex_);
    running_.clear();
    if (style_ == Style::Redrawn) {
        redraw();
    }
}

QString TerminalProgress::label() const {
    return converter::progress_label(progress_.finished_count(), progress_.total(),
                                     progress_.time_left());
}

QStringList TerminalProgress::block() const {
    QStringList lines{bar_line(label(), progress_.fraction())};
    for (const Running& running : running_.values().mid(0, SHOWN_RUNNING)) {
        lines << QString("  %1%  %2").arg(running.percent, 3).arg(running.name);
    }
    if (running_.size() > SHOWN_RUNNING) {
        lines << QString("  … und %1 weitere").arg(running_.size() - SHOWN_RUNNING);
    }
    for (QString& line : lines) {
        line.truncate(columns_ - 1);
    }
    return lines;
}

void TerminalProgress::redraw() {
    // Back to the first line of the block drawn last, and clear from there down.
    QString text = drawn_lines_ > 0 ? QString("\r\x1b[%1A\x1b[J").arg(drawn_lines_) : QString();
    const QStringList lines = block();
    text += lines.join('\n') + '\n';
    drawn_lines_ = int(lines.size());
    write(text);
}

void TerminalProgress::write(const QString& text) {
    sink_(text.toUtf8());
}

TerminalProgress::Style stderr_progress_style() {
    return platform::stderr_can_redraw() ? TerminalProgress::Style::Redrawn
                                         : TerminalProgress::Style::Lines;
}

int stderr_columns() {
    return platform::stderr_columns().value_or(80);
}

void write_stderr(const QByteArray& text) {
    if (std::fwrite(text.constData(), 1, size_t(text.size()), stderr) != size_t(text.size()) ||
        std::fflush(stderr) != 0) {
        report_output_lost();
    }
}

} // namespace wavrel::cli
