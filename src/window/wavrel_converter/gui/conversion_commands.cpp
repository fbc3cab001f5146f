// One conversion run as the window shows it: " Konvertieren", the metadata dialog, the
// export folder, the ConversionRun's per-row and overall progress, and the summary at the end.
#include "app.h"

#include "metadata_dialog.h"
#include "post.h"
#include "summary_dialog.h"
#include "wavrel_converter/common/error.h"
#include "wavrel_converter/run/channel_choice.h"
#include "wavrel_converter/run/export_run.h"
#include "wavrel_converter/run/recording_parts.h"
#include "wavrel_converter/run/run_progress.h"
#include "wavrel_converter/storage/config.h"
#include "widgets.h"

#include <QAction>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <thread>

namespace wavrel::gui {

using config::Palette;

namespace {

// Reading the header of every recording takes a while for thousands on a memory card, so it
// runs beside the dialog, which shows its rows for recordings without channel positions once
// it is done. The thread ends before the dialog goes.
std::jthread find_channel_counts(const QList<converter::FileEntry>& entries,
                                 MetadataDialog* dialog) {
    return std::jthread([entries, dialog](std::stop_token stop) {
        const QList<int> counts = channel_choice::unassigned_channels(entries, stop).keys();
        if (!stop.stop_requested() && !counts.isEmpty()) {
            post(dialog, 0, [dialog, counts] { dialog->show_channel_counts(counts); });
        }
    });
}

} // namespace

std::unique_ptr<MetadataDialog> App::_make_meta_dialog() {
    converter::ExportMetadata proposals = export_run::propose_metadata(settings_, file_entries_);
    const Json& metadata = json_object(settings_, "metadata");
    const bool album_from_event = json_bool(metadata, "auto_album_from_folder", true);
    if (!album_from_event) {
        proposals.album.clear();
    }
    const SettingsSaver save = [this](const Json& changes) {
        QString notice;
        _take_saved_settings(config::save_settings(changes, &notice), notice);
        return settings_;
    };
    return std::make_unique<MetadataDialog>(this, icons_, *dialogs_, proposals, album_from_event,
                                            settings_, save, QDate::currentDate(),
                                            recording_parts::has_joined_parts(file_entries_));
}

void App::_convert() {
    if (file_entries_.isEmpty() || is_converting() || run_requested_) {
        return;
    }
    if (!_ffmpeg_ready && !_look_for_ffmpeg()) {
        post(30, [this] { _activate(); });
        return;
    }
    run_requested_ = true;
    const std::optional<converter::BatchRequest> request = _ask_for_run();
    run_requested_ = false;
    post(30, [this] { _activate(); });
    if (request) {
        run_->start(*request);
    }
}

// The metadata dialog, then the export folder: a cancelled folder picker returns to the
// dialog with everything typed. Nothing when the user cancels, or when the folder or the
// settings cannot be written (said in an error box).
std::optional<converter::BatchRequest> App::_ask_for_run() {
    const std::unique_ptr<MetadataDialog> dialog = _make_meta_dialog();
    // After the dialog, so that it is stopped and joined before the dialog goes.
    const std::jthread channel_scan = find_channel_counts(file_entries_, dialog.get());
    while (dialogs_->run(*dialog)) {
        const converter::ExportMetadata& meta = *dialog->record();
        try {
            std::optional<QString> export_folder =
                export_run::resolve_export_folder(settings_, meta);
            if (!export_folder) {
                const QString chosen =
                    dialogs_->open_folder(this, "Export-Ordner wählen", QString());
                if (chosen.isEmpty()) {
                    continue;
                }
                export_folder = chosen;
            }
            if (!dialog->join_parts()) {
                _keep_parts_apart();
            }
            converter::BatchRequest batch = _batch_request(meta, *export_folder);
            batch.audio_settings.channel_choices.insert(dialog->channel_choices());
            std::optional<converter::BatchRequest> request = _keep_existing(std::move(batch));
            if (request) {
                QString notice;
                Json remembered = export_run::remembered_input(meta);
                remembered.merge_patch(
                    channel_choice::remembered_choices_change(dialog->channel_choices()));
                Json saved = export_run::record_export_folder(*export_folder, &notice, remembered);
                _take_saved_settings(std::move(saved), notice);
            }
            return request;
        } catch (const Error& error) {
            dialogs_->error(this, "Konvertierung nicht gestartet", error.text());
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Each part then converts on its own and reports to a row of its own: the list shows them as
// the run will convert them, and the batch's indexes are its rows.
void App::_keep_parts_apart() {
    if (recording_parts::has_joined_parts(file_entries_)) {
        file_entries_ = recording_parts::split_parts(file_entries_);
        _show_entries();
    }
}

converter::BatchRequest App::_batch_request(const converter::ExportMetadata& meta,
                                            const QString& export_folder) const {
    converter::AudioSettings audio = config::read_audio_settings(json_object(settings_, "audio"));
    audio.channel_choices = config::read_channel_choices(settings_);
    // The run's own list: a later pick replaces the window's list and leaves this one as it was.
    return {
        .entries = file_entries_,
        .export_dir = export_folder,
        .meta = meta,
        .audio_settings = audio,
        .max_workers = config::threads_setting(settings_),
        .use_subdirs = base_folder_.has_value(),
    };
}

// Outputs of this list in the export folder already (a run stopped before, or run twice):
// converting them again would replace finished files, so the user says which. Outputs made
// with other settings would keep the old sound under the new settings' name, so then
// converting anew is the answer Enter gives. Without overwriting they fail as they always
// have, and there is nothing to ask.
std::optional<converter::BatchRequest> App::_keep_existing(converter::BatchRequest request) {
    if (!request.audio_settings.overwrite_existing) {
        return request;
    }
    const converter::ExistingOutputs existing = converter::existing_outputs(request);
    if (existing.count == 0) {
        return request;
    }
    QString question = QString("%1 von %2 Dateien liegen schon im Export-Ordner.")
                           .arg(existing.count)
                           .arg(request.entries.size());
    if (existing.other_settings > 0) {
        question += existing.other_settings == 1
                        ? QString("\n1 Datei wurde mit anderen Einstellungen erstellt (%1).")
                              .arg(existing.first_difference)
                        : QString("\n%1 Dateien wurden mit anderen Einstellungen erstellt (%2).")
                              .arg(existing.other_settings)
                              .arg(existing.first_difference);
    }
    // Outputs of older versions carry no record; they are not taken for different, only named.
    if (existing.unknown > 0) {
        question += existing.unknown == 1
                        ? QString("\nBei 1 Datei ist nicht bekannt, mit welchen Einstellungen "
                                  "sie erstellt wurde.")
                        : QString("\nBei %1 Dateien ist nicht bekannt, mit welchen "
                                  "Einstellungen sie erstellt wurden.")
                              .arg(existing.unknown);
    }
    const int choice =
        dialogs_->choose(this, "Dateien schon vorhanden", question,
                         {" Nur fehlende konvertieren", " Alle neu konvertieren", "Abbrechen"},
                         existing.other_settings > 0 ? 1 : 0);
    if (choice == 2) {
        return std::nullopt;
    }
    request.only_missing = choice == 0;
    return request;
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

bool App::is_converting() const {
    return run_->is_running();
}

void App::_set_running(bool running) {
    conv_btn_->setEnabled(!running && !file_entries_.isEmpty());
    conv_btn_->setText(running ? " Läuft …" : " Konvertieren");
    // A pick during a run would give the run's reports to rows of another list.
    files_btn_->setEnabled(!running);
    folder_btn_->setEnabled(!running);
    remove_action_->setEnabled(!running);
    stop_btn_->setVisible(running);
    stop_btn_->setEnabled(running);
}

void App::_stop_run() {
    if (!is_converting()) {
        return;
    }
    run_->cancel();
    // The run ends as soon as its ffmpeg processes have; until then nothing more to press.
    stop_btn_->setEnabled(false);
    _set_status("Wird abgebrochen …", &Palette::warn);
}

void App::_connect_run() {
    connect(run_, &ConversionRun::started, this, [this] {
        _set_running(true);
        rows_->set_all_waiting();
        set_total_progress(0.0);
        _clear_outcome();
        prog_lbl_->setText("Konvertierung gestartet …");
        _set_status("Konvertierung …", &Palette::warn);
    });
    connect(run_, &ConversionRun::file_progress, this, &App::_file_prog);
    connect(run_, &ConversionRun::file_ended, this, &App::_file_ended);
    connect(run_, &ConversionRun::total_progress, this, &App::_total_prog);
    connect(run_, &ConversionRun::finished, this, &App::_conv_done);
    connect(run_, &ConversionRun::failed, this, &App::_batch_failed);
}

// The batch ended without its completion (FFmpeg gone since start-up, or another error on
// the driver thread): the window must not stay in the running state.
void App::_batch_failed(const QString& message) {
    _set_running(false);
    _set_status("FFmpeg-Fehler: " + message, &Palette::error);
}

void App::_file_prog(int index, int percent) {
    if (index < 0 || index >= rows_->rowCount()) {
        return;
    }
    rows_->set_progress(index, percent / 100.0);
    if (percent >= 100) {
        rows_->set_status(index, "Fertig", &Palette::success);
    } else {
        rows_->set_status(index, QString("%1%").arg(percent), &Palette::accent);
    }
}

// A file that failed or was cut short shows it at once, while the run goes on.
void App::_file_ended(int index, converter::Outcome outcome) {
    if (index < 0 || index >= rows_->rowCount()) {
        return;
    }
    rows_->set_progress(index, 0.0);
    if (outcome == converter::Outcome::skipped) {
        // The output of an earlier run stays: a full bar, but not "Fertig", which would claim
        // this run made it.
        rows_->set_progress(index, 1.0);
        rows_->set_status(index, "Übersprungen", &Palette::muted);
    } else if (outcome == converter::Outcome::cancelled) {
        rows_->set_status(index, "Abgebrochen", &Palette::muted);
    } else {
        rows_->set_status(index, "Fehler", &Palette::error);
    }
}

void App::_total_prog(int finished, int total, double fraction, const QString& time_left) {
    set_total_progress(fraction);
    prog_lbl_->setText(converter::progress_label(finished, total, time_left));
}

void App::_conv_done(const QStringList& succeeded,
                     const QList<converter::FailedFile>& not_converted,
                     const QList<converter::FileNote>& file_notes, const QString& export_folder) {
    _set_running(false);
    const bool stopped =
        !export_run::with_outcome(not_converted, converter::Outcome::cancelled).isEmpty();
    const QList<converter::FailedFile> failures =
        export_run::with_outcome(not_converted, converter::Outcome::failed);
    const qsizetype total = succeeded.size() + not_converted.size();
    if (stopped) {
        // The overall count reached every entry, the cancelled ones too; what stays after a
        // stop is how many were converted.
        set_total_progress(double(succeeded.size()) / double(total));
        prog_lbl_->setText(
            QString("Abgebrochen: %1 von %2 Dateien konvertiert").arg(succeeded.size()).arg(total));
        _set_status("Abgebrochen", &Palette::warn);
    } else if (!failures.isEmpty()) {
        // Stays until the next pick or run, so that a failure among hundreds is not missed
        // once the summary is closed.
        set_total_progress(double(succeeded.size()) / double(total));
        const QString outcome = export_run::outcome_line(succeeded, not_converted);
        prog_lbl_->setText(outcome);
        set_text_color(prog_lbl_, &Palette::error);
        _set_status(outcome, &Palette::error);
        outcome_shown_ = true;
    } else if (!export_run::with_outcome(not_converted, converter::Outcome::skipped).isEmpty()) {
        // Stays like a failure's line: a run that kept old outputs must not read as one that
        // made them.
        set_total_progress(1.0);
        const QString outcome = export_run::outcome_line(succeeded, not_converted);
        prog_lbl_->setText(outcome);
        _set_status(outcome, &Palette::warn);
        outcome_shown_ = true;
    } else {
        set_total_progress(1.0);
        _set_status("Bereit", &Palette::success);
    }
    // Nothing written for these rows, so their bars are empty; the reason is the tooltip.
    for (const converter::FailedFile& file : not_converted) {
        _file_ended(file.index, file.outcome);
        if (file.index >= 0 && file.index < rows_->rowCount()) {
            rows_->set_tooltip(file.index, file.error);
        }
    }
    for (const converter::FileNote& file : file_notes) {
        if (file.index >= 0 && file.index < rows_->rowCount()) {
            rows_->set_tooltip(file.index, file.note);
        }
    }

    const QStringList notes =
        export_run::note_lines(file_notes) +
        _record_history({succeeded, not_converted, file_notes, export_folder});
    SummaryDialog summary(
        this, *dialogs_, icons_.folder.icon(), export_run::summary_title(succeeded, not_converted),
        export_run::summary_head(succeeded, not_converted), failures, export_folder, notes);
    if (dialogs_->run(summary)) {
        close();
    } else {
        post(30, [this] { _activate(); });
    }
}

// The outcome of the last run belongs to it: a new pick or run puts the window back.
void App::_clear_outcome() {
    set_text_color(prog_lbl_, &Palette::muted);
    if (std::exchange(outcome_shown_, false)) {
        _set_status("Bereit", &Palette::success);
    }
}

QStringList App::_record_history(const RunEnd& ended) {
    try {
        return export_run::record_run(ended.export_folder, ended.succeeded, ended.not_converted);
    } catch (const Error& error) {
        return {"Der Verlauf konnte nicht gespeichert werden: " + error.text()};
    }
}

void App::_end_run_for_good() {
    if (const std::optional<RunEnd> ended = run_->stop()) {
        // Nobody is left to read what went wrong; the history is all that can be kept.
        _record_history(*ended);
    }
}

} // namespace wavrel::gui
