#pragma once

#include "dialogs.h"
#include "file_list_model.h"
#include "wavrel_converter/config.h"
#include "wavrel_converter/converter.h"
#include "wavrel_converter/icons.h"
#include "wavrel_converter/json.h"

#include <QIcon>
#include <QMainWindow>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>

class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QThread;

namespace wavrel::gui {

struct SettingsWidgets;

// How a button made with `_btn` looks. `variant` selects its rule in the window's style
// sheet: "" (the ordinary face), "quiet" (secondary caption colour) or "primary".
struct ButtonLook {
    QIcon icon = {};
    int width = 0;
    int height = 0;
    int font_px = 13;
    bool bold = false;
    QString variant = {};
};

// How the window reaches the update server: the release check and the installation of
// the updater module. Tests put scripted stand-ins in their place.
struct UpdateService {
    // The newer release, or nothing when the program is up to date; throws an exception
    // with a German reason when the check fails.
    std::function<std::optional<Json>(std::stop_token)> check;
    std::function<bool(const Json&, const std::function<void(int, const QString&)>&,
                       std::stop_token)>
        install;
};
UpdateService make_update_service();

// The main window. Its construction and shared operations live in app.cpp; each workflow
// (file list, conversion run, dialogs, updates) lives in a file of its own.
class App : public QMainWindow {
    Q_OBJECT

public:
    explicit App(std::unique_ptr<Dialogs> dialogs = make_qt_dialogs(),
                 UpdateService updates = make_update_service());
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

    // Conversion run.
    std::optional<Json> _meta_dialog();
    void _convert();
    void _file_prog(int index, int percent);
    void _conv_done(const QStringList& succeeded, const QList<converter::FailedFile>& failed,
                    const QString& export_folder);

    Dialogs& dialogs() { return *dialogs_; }

    // Update commands.
    void _check_updates();
    void _upd_done(const std::optional<Json>& rel);
    void _upd_failed(const QString& reason);
    void _do_update(const Json& rel);
    void _upd_fin(bool ok);

    // Settings dialog.
    void _open_settings();
    void _save_s(const SettingsWidgets& widgets, QDialog& dialog);

    // State, owned by the UI thread except where noted.
    icons::IconSet icons;
    Json settings;
    QList<converter::FileEntry> file_entries;
    std::optional<QString> base_folder;
    bool is_converting = false;
    std::atomic<bool> _ffmpeg_ready{false}; // set once by the preload thread
    FileListModel* rows = nullptr;

    // Widgets the workflows address.
    QPushButton* update_btn = nullptr;
    QLabel* update_lbl = nullptr; // the header's word on a failed update check
    QLabel* count_lbl = nullptr;
    QPushButton* conv_btn = nullptr;
    QLabel* info_lbl = nullptr;
    QListView* scroll = nullptr;
    QProgressBar* total_bar = nullptr;
    QLabel* prog_lbl = nullptr;
    QLabel* status_lbl = nullptr;
    QLabel* audio_lbl = nullptr;

    // Shows a fraction from 0 to 1 on the overall bar.
    void set_total_progress(double fraction);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _preload_ffmpeg();
    bool _on_close();
    void _on_click(QObject* watched);
    void _build();
    QWidget* _make_header();
    QWidget* _make_toolbar();
    QWidget* _make_filelist();
    QWidget* _make_progress();
    QWidget* _make_footer();
    void _set_window_icon();
    bool _look_for_ffmpeg();
    void _start_batch(const Json& meta, const QString& export_folder);
    void _set_running(bool running);
    void _batch_failed(const QString& message);
    void _stop_run();
    void _check_updates_on_start();
    void _start_check(bool quiet);
    void _stop_updates();

    std::unique_ptr<Dialogs> dialogs_;
    QThread* preload_thread_ = nullptr;
    QPushButton* files_btn_ = nullptr;
    QPushButton* folder_btn_ = nullptr;
    // True from " Konvertieren" until its dialogs are answered: one run at a time.
    bool run_requested_ = false;
    // The conversion driver of the current or last run, and the way to cut it short.
    std::thread driver_;
    std::stop_source run_stop_;
    bool closing_ = false;
    UpdateService updates_;
    // A check made by itself at start-up says nothing unless it finds a newer release.
    bool quiet_check_ = false;
    std::jthread check_thread_;
    std::jthread install_thread_;
};

} // namespace wavrel::gui
