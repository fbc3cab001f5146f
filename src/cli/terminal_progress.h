#pragma once

#include "wavrel_converter/run/run_progress.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <functional>
#include <mutex>
#include <thread>

namespace wavrel::cli {

// Shows a batch's progress reports on standard error. On a terminal it redraws one block in
// place: "{count} / {total}" with the time left once it can be told, the overall bar, which
// follows the seconds of audio converted, and below it the files now running with their
// percent. Otherwise (a log file, a pipe) it writes plain lines: one when a file starts, one
// with the count and the time left when it is done, and in between, at least every ten
// seconds, one per running file with its percent and its own time left ("Predigt.wav: 35 %,
// noch etwa 2 min"), so that a log of a long sermon shows the run is alive. Names are shown
// with their control characters escaped. Reports may come from several threads at once.
class TerminalProgress {
public:
    enum class Style { Redrawn, Lines };
    using Sink = std::function<void(const QByteArray&)>;

    // `columns` is the terminal's width; redrawn lines are cut to fit it, so that none
    // wraps and throws the redraw off. The clock measures the time left.
    TerminalProgress(Style style, int total, Sink sink, int columns = 80,
                     converter::Clock clock = converter::steady_seconds);

    // The batch's durations callback: from here on the bar weighs each file by its duration.
    void set_durations(const QList<double>& seconds);

    // The batch's progress callback. A file counts as done at its first report of 100; the
    // batch's final report of 100 that follows is not counted again.
    void report(int index, int percent, const QString& name);

    // The input file names by index, which the lines of running files name; without them
    // those lines name each file as its reports do.
    void set_input_names(const QStringList& names);

    // Writes the plain lines of the running files whose last line is a period old, and
    // answers the seconds until the next one is due. Reports call it; so does the ticker.
    double write_due_lines();

    // Starts a thread that calls write_due_lines() whenever the next line is due, for the
    // plain lines: a file's reports pause while its percent stands still (a measuring pass
    // of a long recording on a slow machine). Stopped by finish().
    void start_ticker();

    // Draws the block a last time without the running files.
    void finish();

private:
    struct Running {
        QString name;
        int percent = 0;
        double started = 0.0;   // the clock at its first report
        double last_line = 0.0; // the clock at its last plain line
    };

    void redraw();
    QString label() const;
    QStringList block() const;
    void write(const QString& text);
    double write_due_lines_locked();

    std::mutex mutex_;
    const Style style_;
    const Sink sink_;
    const int columns_;
    converter::RunProgress progress_;
    const converter::Clock clock_;
    // Seconds between the plain lines of one running file.
    const double line_period_;
    QMap<int, Running> running_; // by index, so the block lists files in list order
    QStringList input_names_;
    int drawn_lines_ = 0;
    // Last, so that it stops before the members it uses go.
    std::jthread ticker_;
};

// The style for standard error: Redrawn on a terminal that understands the redraw.
TerminalProgress::Style stderr_progress_style();

// The width of the terminal on standard error; 80 when it cannot be told.
int stderr_columns();

// Writes to standard error at once, as UTF-8. A failed write stops the run (see
// report_output_lost).
void write_stderr(const QByteArray& text);

// The text with every control character except the line break shown as "\xHH" (ESC as
// "\x1b"), so that a file name cannot retitle, clear or redraw the terminal.
QString printable_text(const QString& text);

// The same for a text that must stay on one line: a line break is shown as "\x0a" too.
QString printable_line(const QString& text);

} // namespace wavrel::cli
