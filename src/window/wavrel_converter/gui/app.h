#pragma once

#include "conversion_run.h"
#include "dialogs.h"
#include "file_list_model.h"
#include "update_flow.h"
#include "wavrel_converter/common/json.h"
#include "wavrel_converter/conversion/converter.h"
#include "wavrel_converter/icons.h"
#include "wavrel_converter/storage/config.h"
#include "widgets.h"

#include <QIcon>
#include <QMainWindow>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class QAction;
class QDragEnterEvent;
class QDropEvent;
class QKeySequence;
class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QUrl;

namespace wavrel::gui {

class MetadataDialog;

// The main window. Its construction and shared operations live in app.cpp; each workflow
// (file list, conversion run, dialogs, updates) lives in a file of its own.
class App : public QMainWindow {
    Q_OBJECT

public:
    explicit App(std::unique_ptr<Dialogs> dialogs = make_qt_dialogs(),
                 UpdateService updates = make_update_service(),
                 BatchFunction batch = converter::run_batch_conversion);
    ~App() override;

    // Shared operations.
    QPushButton* _btn(QWidget* parent, const QString& caption, std::function<void()> command,
                      const ButtonLook& look = {});
    void _set_status(const QString& text, config::ColourRole color = &config::Palette::muted);
    static QLabel* _slabel(QWidget* parent, const QString& text);
    void _activate();
    static QString _audio_summary(const Json& audio);
    // Queues `fn` on the UI thread; usable from any thread.
    void post(int ms, std::function<void()> fn);

    // File selection.
    void _pick_files();
    void _pick_folder();
    // A warning that lists what a folder pick could not take into the list.
    void _warn_not_listed(const QList<converter::FailedFile>& problems);
    void _refresh_list();
    // Shows file_entries_ as they are, each row waiting, the last run's outcome cleared.
    void _show_entries();
    // Takes the selected rows out of the list; nothing during a run.
    void _remove_selected();

    // Conversion run.
    void _convert();
    // " Abbrechen": ends the run at once; its summary tells what was converted before.
    void _stop_run();
    void _file_prog(int index, int percent);
    void _file_ended(int index, converter::Outcome outcome);
    void _conv_done(const QStringList& succeeded, const QList<converter::FailedFile>& not_converted,
                    const QList<converter::FileNote>& file_notes, const QString& export_folder);
    void _total_prog(int finished, int total, double fraction, const QString& time_left);

    // Update commands.
    void _check_updates();

    // Settings dialog.
    void _open_settings();

    // History of the runs.
    void _open_history();

    // What the window holds, for reading.
    const Json& settings() const { return settings_; }
    const QList<converter::FileEntry>& file_entries() const { return file_entries_; }
    // The folder of a folder pick; nothing after a pick of single files.
    const std::optional<QString>& base_folder() const { return base_folder_; }
    bool is_converting() const;
    // Whether the search for FFmpeg at start-up or at a click has found it.
    bool ffmpeg_ready() const { return _ffmpeg_ready; }

    // Shows a fraction from 0 to 1 on the overall bar.
    void set_total_progress(double fraction);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void _preload_ffmpeg(std::stop_token stop);
    bool _on_close();
    void _on_click(QObject* watched);
    void _build();
    QWidget* _make_header();
    QWidget* _make_toolbar();
    QWidget* _make_filelist();
    QWidget* _make_progress();
    QWidget* _make_footer();
    void _set_window_icon();
    // `keys` press `button` anywhere in the window; its tooltip says `tip` and the keys.
    void _add_shortcut(QPushButton* button, const QKeySequence& keys, const QString& tip);
    // File selection.
    void _take_files(const QStringList& paths);
    void _take_folder(const QString& folder);
    void _take_dropped(const QList<QUrl>& urls);
    // Where the pickers open: the folder of the last pick, kept in the settings.
    QString _pick_start() const;
    void _remember_pick_dir(const QString& folder);
    void _show_count();
    bool _look_for_ffmpeg();
    // The metadata dialog as the settings and the list propose it.
    std::unique_ptr<MetadataDialog> _make_meta_dialog();
    std::optional<converter::BatchRequest> _ask_for_run();
    // The list with one row per file, when the user keeps the parts of recordings apart.
    void _keep_parts_apart();
    converter::BatchRequest _batch_request(const converter::ExportMetadata& meta,
                                           const QString& export_folder) const;
    std::optional<converter::BatchRequest> _keep_existing(converter::BatchRequest request);
    void _clear_outcome();
    // What the ConversionRun reports, shown.
    void _connect_run();
    void _set_running(bool running);
    void _batch_failed(const QString& message);
    // Appends the run's history entry, unless a stop left it without a converted file; the
    // answer is what the summary adds (a history set aside, or why it could not be saved).
    QStringList _record_history(const RunEnd& ended);
    // Stops a run for closing: the files it finished are recorded, no summary is shown.
    void _end_run_for_good();
    // What the UpdateFlow reports, shown.
    void _connect_updates();
    void _upd_done(const std::optional<Json>& rel);
    void _upd_failed(const QString& reason);
    void _do_update(const Json& rel);
    void _upd_fin(bool ok);
    // Stores the changes the settings dialog hands back and closes `dialog`; changes that
    // cannot be stored leave the dialog open with its edits.
    void _save_s(const Json& changes, QDialog& dialog);
    // Takes the settings document as a save just answered it, with what others saved before,
    // and shows what the save had to tell.
    void _take_saved_settings(Json settings, const QString& notice);
    // The start-up search for FFmpeg reported in the status line, with the notice of a
    // settings file moved aside at start below it.
    void _report_preload(const QString& text, config::ColourRole color);
    void _check_updates_on_start();
    void _start_check(bool quiet);
    void _stop_updates();

    // State, owned by the UI thread except where noted.
    Json settings_;
    // What loading the settings at start had to tell; shown once the start-up search for
    // FFmpeg has reported, which would otherwise replace it at once.
    QString start_notice_;
    QList<converter::FileEntry> file_entries_;
    std::optional<QString> base_folder_;
    // The system files (card leftovers) the folder walk of the list left out.
    int skipped_system_files_ = 0;
    std::atomic<bool> _ffmpeg_ready{false}; // set once by the preload thread

    icons::IconSet icons_;
    std::unique_ptr<Dialogs> dialogs_;
    FileListModel* rows_ = nullptr; // "rows"
    // Widgets found by their object names in tests.
    QPushButton* update_btn_ = nullptr; // "update"
    QLabel* update_lbl_ = nullptr;      // "update_note": the word on a failed check
    QLabel* count_lbl_ = nullptr;       // "count"
    QLabel* info_lbl_ = nullptr;        // "info"
    QListView* scroll_ = nullptr;       // "scroll"
    QLabel* empty_hint_ = nullptr;      // "empty_hint": shown over the empty list
    QProgressBar* total_bar_ = nullptr; // "total_bar"
    QLabel* status_lbl_ = nullptr;      // "status"
    QLabel* audio_lbl_ = nullptr;       // "audio"
    QPushButton* conv_btn_ = nullptr;   // "convert"
    QPushButton* stop_btn_ = nullptr;   // "stop": shown during a run
    QLabel* prog_lbl_ = nullptr;        // "progress_text"
    // The look-up of the FFmpeg programs at start, joined on destruction.
    std::atomic<bool> preload_running_{true};
    std::jthread preload_thread_;
    QPushButton* files_btn_ = nullptr;
    QPushButton* folder_btn_ = nullptr;
    QAction* remove_action_ = nullptr; // "remove_rows": Delete and the list's context menu
    // True from " Konvertieren" until its dialogs are answered: one run at a time.
    bool run_requested_ = false;
    // Whether the status line shows the failures of the last run (kept until the next pick
    // or run).
    bool outcome_shown_ = false;
    ConversionRun* run_;
    UpdateFlow* updates_;
    // A check made by itself at start-up says nothing unless it finds a newer release.
    bool quiet_check_ = false;
};

} // namespace wavrel::gui
