// wavrel-cli: one conversion run of the window, from a terminal or a script, with the same
// settings, export folders, tags and history.

#include "options.h"
#include "results_json.h"
#include "run_setup.h"
#include "self_update.h"
#include "signal_stop.h"
#include "terminal_progress.h"
#include "wavrel_converter/common/error.h"
#include "wavrel_converter/conversion/converter.h"
#include "wavrel_converter/platform/console.h"
#include "wavrel_converter/platform/stop_signals.h"
#include "wavrel_converter/run/export_run.h"
#include "wavrel_converter/storage/config.h"
#include "wavrel_converter/update/updater.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

using namespace wavrel;
using namespace wavrel::cli;

namespace {

constexpr int EXIT_ALL_CONVERTED = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_INTERRUPTED = 130;

// Names in messages and the summary come from the file system; their control characters
// are shown escaped. The JSON document has none: it escapes them itself.
void write_stdout(const QString& text) {
    const QByteArray utf8 = printable_text(text).toUtf8();
    if (std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout) != size_t(utf8.size()) ||
        std::fflush(stdout) != 0) {
        report_output_lost();
    }
}

void write_message(const QString& text) {
    write_stderr(printable_text(text).toUtf8());
}

void write_error(const QString& text) {
    write_message("wavrel-cli: " + text + '\n');
}

// A settings file moved aside is told at once: the run goes on with the defaults.
void tell_settings_notice(const QString& notice) {
    if (!notice.isEmpty()) {
        write_error(notice);
    }
}

struct BatchOutcome {
    QStringList succeeded;
    QList<converter::FailedFile> failed;
    QList<converter::FileNote> notes;
};

BatchOutcome run_batch(const RunOptions& options, const Json& settings,
                       const QList<int>& channel_counts, const QList<converter::FileEntry>& entries,
                       const QString& export_folder, const converter::ExportMetadata& meta,
                       std::stop_token stop) {
    BatchOutcome outcome;
    TerminalProgress progress(stderr_progress_style(), int(entries.size()), write_stderr,
                              stderr_columns());
    QStringList input_names;
    for (const converter::FileEntry& entry : entries) {
        input_names << QFileInfo(entry.full_path).fileName();
    }
    progress.set_input_names(input_names);
    progress.start_ticker();
    // Mirroring is always on: entries of a folder carry their sub-folder, files given one by
    // one carry none and land in the export folder itself.
    converter::run_batch_conversion(
        {
            .entries = entries,
            .export_dir = export_folder,
            .meta = meta,
            .audio_settings = run_audio_settings(options, settings, channel_counts),
            .max_workers = run_worker_count(options, settings),
            .use_subdirs = true,
        },
        [&](int index, int percent, const QString& name, std::optional<converter::Outcome>) {
            progress.report(index, percent, name);
        },
        [&](const QStringList& succeeded, const QList<converter::FailedFile>& failed,
            const QList<converter::FileNote>& notes) {
            outcome = {succeeded, failed, notes};
        },
        stop, [&](const QList<double>& seconds) { progress.set_durations(seconds); });
    progress.finish();
    return outcome;
}

// Appends the history entry, unless a stop left the run without a converted file; a failure
// to write it is told but the results stand. A history that had to be moved aside or archived
// in part is told in the summary.
bool record_history(const QString& export_folder, const BatchOutcome& outcome, QString& summary) {
    try {
        for (const QString& note :
             export_run::record_run(export_folder, outcome.succeeded, outcome.failed)) {
            summary += note + '\n';
        }
        return true;
    } catch (const Error& error) {
        write_error(error.text());
        return false;
    }
}

int run(const RunOptions& options) {
    const file_scan::FolderScan found = collect_entries(options.paths, options.keep_parts_apart);
    const QList<converter::FileEntry>& entries = found.files;
    // Told at once, and counted with the failed files at the end.
    for (const converter::FailedFile& problem : found.problems) {
        write_error(QString("%1: %2").arg(problem.name, problem.error));
    }
    // Not an error: told so that a script's log shows why a card's file count differs.
    if (found.skipped_system_files > 0) {
        write_message(file_scan::skipped_text(found.skipped_system_files) + '\n');
    }
    if (entries.isEmpty()) {
        throw UsageError(QString("Keine WAV-Dateien gefunden in: %1")
                             .arg(QDir::toNativeSeparators(options.paths.join(", "))));
    }
    const QList<int> channel_counts = checked_channel_counts(options, entries);
    config::initialize();
    QString settings_notice;
    const Json settings = config::load_settings(&settings_notice);
    tell_settings_notice(settings_notice);
    // As the window waits for FFmpeg before it asks anything: without it no folder is made.
    converter::_ensure_ffmpeg();
    const converter::ExportMetadata meta = export_metadata(options, settings, entries);
    const QString export_folder = make_export_folder(options, settings, meta);
    export_run::record_export_folder(export_folder, &settings_notice,
                                     channel_choice_change(options, channel_counts));
    tell_settings_notice(settings_notice);
    write_message(QString("Export-Ordner: %1\n").arg(QDir::toNativeSeparators(export_folder)));

    std::stop_source stop;
    // Lives to the end, so that a late Ctrl+C cannot end the program half-way through
    // writing the history; only a signal during the batch changes the exit status.
    const SignalStop interruption(stop);
    BatchOutcome outcome = run_batch(options, settings, channel_counts, entries, export_folder,
                                     meta, stop.get_token());
    outcome.failed << found.problems;
    const bool interrupted = interruption.signalled();
    QString summary =
        export_run::summary_text(outcome.succeeded, outcome.failed, outcome.notes, interrupted) +
        '\n';
    const bool history_written = record_history(export_folder, outcome, summary);

    if (options.json) {
        write_message(summary);
        const Json results =
            results_document(export_folder, int(entries.size() + found.problems.size()),
                             outcome.succeeded, outcome.failed, outcome.notes, interrupted);
        write_stdout(QString::fromUtf8(written_json(results)) + '\n');
    } else {
        write_stdout(summary);
    }
    if (interrupted) {
        return EXIT_INTERRUPTED;
    }
    // A kept output is no failure.
    const bool all_done =
        outcome.failed.size() ==
        export_run::with_outcome(outcome.failed, converter::Outcome::skipped).size();
    return all_done && history_written ? EXIT_ALL_CONVERTED : EXIT_FAILED;
}

// Exit status of --update.
int update() {
    const UpdateOutput output{
        .result = write_stdout, .message = write_message, .error = write_error};
    switch (self_update(output)) {
    case UpdateOutcome::Installed:
    case UpdateOutcome::UpToDate:
        return EXIT_ALL_CONVERTED;
    case UpdateOutcome::Failed:
        return EXIT_FAILED;
    case UpdateOutcome::Interrupted:
        return EXIT_INTERRUPTED;
    }
    return EXIT_FAILED;
}

} // namespace

int main(int argc, char* argv[]) {
    platform::use_utf8_console();
    platform::ignore_broken_pipes();
    QCoreApplication app(argc, argv);
    try {
        updater::recover_interrupted_update();
    } catch (const Error& error) {
        write_error(error.text());
    }
    try {
        const CommandLine command_line = parse_command_line(app.arguments().mid(1));
        switch (command_line.command) {
        case Command::Help:
            write_stdout(help_text());
            return EXIT_ALL_CONVERTED;
        case Command::Version:
            write_stdout(QString("wavrel-cli (%1) %2\n")
                             .arg(json_text(config::APP_INFO(), "app_name", {}),
                                  json_text(config::APP_INFO(), "app_version", {})));
            return EXIT_ALL_CONVERTED;
        case Command::Update:
            return update();
        case Command::Run:
            return run(command_line.options);
        }
    } catch (const UsageError& error) {
        write_error(error.text() + "\nHilfe: wavrel-cli --help");
        return EXIT_USAGE;
    } catch (const Error& error) {
        write_error(error.text());
    }
    return EXIT_FAILED;
}
