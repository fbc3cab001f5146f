// One conversion run: " Konvertieren", the metadata dialog, the export folder, the batch
// on its driver thread with per-row and overall progress, and the summary at the end.
#include "app.h"

#include "metadata_dialog.h"
#include "wavrel_converter/config.h"
#include "wavrel_converter/error.h"
#include "wavrel_converter/export_run.h"
#include "widgets.h"

#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <mutex>
#include <set>

namespace wavrel::gui {

namespace {

using config::Palette;

// What the callbacks of one run share across threads: each index counts once, and the
// overall updates are posted in the order of the count, under the run's lock.
struct RunCounter {
    // A constructor rather than an aggregate: make_shared cannot initialise an aggregate
    // with parentheses before Clang 16.
    explicit RunCounter(int count) : total(count) {}
    const int total;
    std::mutex lock;
    int finished = 0;
    std::set<int> counted;
};

} // namespace

std::optional<Json> App::_meta_dialog() {
    Json proposals = export_run::propose_metadata(settings, file_entries);
    const Json& metadata = json_object(settings, "metadata");
    const bool album_from_event = json_bool(metadata, "auto_album_from_folder", true);
    if (!album_from_event) {
        proposals["album"] = "";
    }
    MetadataDialog dialog(this, icons_, *dialogs_, proposals, album_from_event);
    const bool confirmed = dialogs_->run(dialog);
    post(30, [this] { _activate(); });
    return confirmed ? std::optional(dialog.record()) : std::nullopt;
}

void App::_convert() {
    if (file_entries.isEmpty()) {
        dialogs_->warning(this, "Keine Dateien", "Bitte zuerst Dateien auswählen.");
        post(30, [this] { _activate(); });
        return;
    }
    if (is_converting || run_requested_) {
        return;
    }
    if (!_ffmpeg_ready && !_look_for_ffmpeg()) {
        post(30, [this] { _activate(); });
        return;
    }
    run_requested_ = true;
    const std::optional<Json> meta = _meta_dialog();
    std::optional<QString> export_folder;
    try {
        if (meta) {
            export_folder = export_run::resolve_export_folder(settings, *meta);
            if (!export_folder) {
                const QString chosen = dialogs_->open_folder(this, "Export-Ordner wählen");
                if (!chosen.isEmpty()) {
                    export_folder = chosen;
                }
            }
        }
        if (export_folder) {
            export_run::record_export_folder(settings, *export_folder);
        }
    } catch (const Error& error) {
        run_requested_ = false;
        dialogs_->error(this, "Konvertierung nicht gestartet", error.text());
        post(30, [this] { _activate(); });
        return;
    }
    run_requested_ = false;
    if (meta && export_folder) {
        _start_batch(*meta, *export_folder);
    }
}

// FFmpeg may have been installed since start-up: a click after a failed search looks again
// instead of waiting for a restart. While the first search runs there is nothing to add.
bool App::_look_for_ffmpeg() {
    if (preload_running_) {
        dialogs_->warning(this, "FFmpeg", "FFmpeg wird noch geladen.");
        return false;
    }
    try {
        converter::_ensure_ffmpeg();
    } catch (const std::exception& error) {
        const QString message = QString::fromUtf8(error.what());
        _set_status("FFmpeg-Fehler: " + message, &Palette::error);
        dialogs_->warning(this, "FFmpeg", message);
        return false;
    }
    _ffmpeg_ready = true;
    _set_status("Bereit", &Palette::success);
    return true;
}

void App::_set_running(bool running) {
    is_converting = running;
    conv_btn->setEnabled(!running);
    conv_btn->setText(running ? " Konvertiert..." : " Konvertieren");
    // A pick during a run would give the run's reports to rows of another list.
    files_btn_->setEnabled(!running);
    folder_btn_->setEnabled(!running);
}

void App::_start_batch(const Json& meta, const QString& export_folder) {
    _set_running(true);
    set_total_progress(0.0);
    prog_lbl->setText("Konvertierung gestartet...");
    _set_status("Konvertierung...", &Palette::warn);

    const QList<converter::FileEntry> entries = file_entries;
    Json run_meta = meta;
    run_meta["auto_track_number"] =
        json_bool(json_object(settings, "metadata"), "auto_track_number", true);
    const Json audio = json_object(settings, "audio");
    const int workers = config::threads_setting(settings);
    const bool use_subdirs = base_folder.has_value();
    auto counter = std::make_shared<RunCounter>(int(entries.size()));

    const converter::ProgressCallback on_prog = [this, counter](int index, int percent,
                                                                const QString&) {
        post(0, [this, index, percent] { _file_prog(index, percent); });
        if (percent < 100) {
            return;
        }
        std::lock_guard lock(counter->lock);
        if (counter->counted.insert(index).second) {
            const int count = ++counter->finished;
            const double fraction = double(count) / counter->total;
            post(0, [this, count, fraction, total = counter->total] {
                set_total_progress(fraction);
                prog_lbl->setText(QString("%1 / %2").arg(count).arg(total));
            });
        }
    };
    const converter::CompletionCallback on_done =
        [this, export_folder](const QStringList& succeeded,
                              const QList<converter::FailedFile>& failed) {
            post(0, [this, succeeded, failed, export_folder] {
                _conv_done(succeeded, failed, export_folder);
            });
        };

    if (driver_.joinable()) {
        driver_.join();
    }
    run_stop_ = std::stop_source();
    driver_ = std::thread([=, this, stop = run_stop_.get_token()] {
        try {
            converter::run_batch_conversion(entries, export_folder, run_meta, use_subdirs, audio,
                                            workers, on_prog, on_done, stop);
        } catch (const std::exception& error) {
            const QString message = QString::fromUtf8(error.what());
            post(0, [this, message] { _batch_failed(message); });
        }
    });
}

// The batch ended without its completion (FFmpeg gone since start-up, or another error on
// the driver thread): the window must not stay in the running state.
void App::_batch_failed(const QString& message) {
    if (closing_) {
        return;
    }
    _set_running(false);
    _set_status("FFmpeg-Fehler: " + message, &Palette::error);
}

void App::_file_prog(int index, int percent) {
    if (index < 0 || index >= rows->rowCount()) {
        return;
    }
    rows->set_progress(index, percent / 100.0);
    if (percent >= 100) {
        rows->set_status(index, "Fertig", &Palette::success);
    } else {
        rows->set_status(index, QString("%1%").arg(percent), &Palette::accent);
    }
}

void App::_conv_done(const QStringList& succeeded, const QList<converter::FailedFile>& failed,
                     const QString& export_folder) {
    if (closing_) {
        return;
    }
    if (driver_.joinable()) {
        driver_.join(); // it has posted its last report and is returning
    }
    _set_running(false);
    set_total_progress(1.0);
    _set_status("Bereit", &Palette::success);
    for (const converter::FailedFile& failure : failed) {
        if (failure.index >= 0 && failure.index < rows->rowCount()) {
            rows->set_status(failure.index, "Fehler", &Palette::error);
        }
    }

    QString summary = export_run::summary_text(succeeded, failed);
    try {
        if (const std::optional<QString> moved_to = config::save_export_history(
                config::history_entry(QDateTime::currentDateTime(),
                                      QDir::toNativeSeparators(export_folder), succeeded))) {
            summary += "\n" + config::history_set_aside_text(*moved_to);
        }
    } catch (const Error& error) {
        summary += "\nDer Verlauf konnte nicht gespeichert werden: " + error.text();
    }
    summary += "\n\nProgramm schließen?";
    if (dialogs_->question(this, "Fertig", summary)) {
        close();
    } else {
        post(30, [this] { _activate(); });
    }
}

void App::_stop_run() {
    run_stop_.request_stop();
    if (driver_.joinable()) {
        driver_.join();
    }
}

} // namespace wavrel::gui
