/*
 * Builds the main window as five bands in a grid and ties its life to the work running behind it.
 * The constructor loads the settings before it builds, since the appearance and the footer's audio
 * summary are read from them, and starts a thread that readies FFmpeg meanwhile. That thread
 * touches no label itself: it hands its result to post, and _report_preload writes it into the
 * status line. Closing the window and destroying it both end the run and the updates; the
 * destructor also joins the preload thread. An event filter on the application moves the keyboard
 * focus with left clicks.
 */
#include "app.h"

#include "appearance.h"
#include "post.h"
#include "wavrel_converter/common/error.h"
#include "wavrel_converter/conversion/loudness.h"
#include "wavrel_converter/platform/window_system.h"
#include "wavrel_converter/storage/config.h"
#include "widgets.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

namespace wavrel::gui {

namespace {

using config::Palette;

constexpr int TOTAL_BAR_STEPS = 1000;
constexpr QSize FIRST_SIZE(900, 700);
constexpr QSize MINIMUM_SIZE(600, 400);

// Made without a parent: the layout it is added to gives it to that layout's widget, which then
// deletes it. The same goes for transparent_box.
QFrame* make_band(const char* name) {
    auto* band = new QFrame;
    band->setObjectName(name);
    return band;
}

QWidget* transparent_box() {
    auto* box = new QWidget;
    box->setObjectName("transparent");
    return box;
}

} // namespace

App::App(std::unique_ptr<Dialogs> dialogs, UpdateService updates, BatchFunction batch)
    : icons_({18, 18}), dialogs_(std::move(dialogs)),
      run_(new ConversionRun(std::move(batch), this)),
      updates_(new UpdateFlow(std::move(updates), this)) {
    setWindowTitle(QString("%1 V%2").arg(json_text(config::APP_INFO(), "app_name", QString()),
                                         json_text(config::APP_INFO(), "app_version", QString())));
    // Small enough for 800 x 600 and for 1280 x 900 at twice the scale, with every control
    // in reach; the first size is what the screen has room for.
    setMinimumSize(MINIMUM_SIZE);
    setAcceptDrops(true);
    _set_window_icon();

    // May leave a message in start_notice_, which is shown only once the FFmpeg preload reports,
    // so that "Bereit" does not wipe it out.
    settings_ = config::load_settings(&start_notice_);
    // "Dark" applies when the key is missing or holds something other than text.
    apply_appearance(json_text(settings_, "appearance_mode", "Dark"));

    // Started before the widgets exist, so the thread must not use them directly; it reaches them
    // only through functions given to post.
    preload_thread_ = std::jthread([this](std::stop_token stop) { _preload_ffmpeg(stop); });

    _build();
    fit_to_screen(this, FIRST_SIZE);
    _connect_run();
    _connect_updates();
    // Installed on the application rather than the window, because a click is delivered to the
    // child widget under the pointer and would not pass through the window's own handlers first.
    qApp->installEventFilter(this);
    post(100, [this] { _activate(); });
    _check_updates_on_start();
}

App::~App() {
    qApp->removeEventFilter(this);
    // After an ordinary close _on_close has already made these two calls, so both must bear being
    // made twice. They are repeated for a window destroyed without a close event.
    _end_run_for_good();
    _stop_updates();
    // Waiting for the preload keeps its post from reaching a window that is gone; the stop
    // ends an FFmpeg that does not answer its check.
    preload_thread_.request_stop();
    // Joined here, in the destructor's body, while every member the thread uses is still alive.
    preload_thread_.join();
}

void App::post(int ms, std::function<void()> fn) {
    // Qualified, because the plain name would find this member instead of the free function.
    gui::post(this, ms, std::move(fn));
}

void App::_set_window_icon() {
    // Without an icon.ico in the program folder the window keeps the icon it has.
    if (platform::window_icon_from_program_folder()) {
        const QString path = QDir(config::program_directory()).filePath("icon.ico");
        if (QFile::exists(path)) {
            setWindowIcon(QIcon(path));
        }
    }
}

// ---- shared operations ----

QPushButton* App::_btn(QWidget* parent, const QString& caption, std::function<void()> command,
                       const ButtonLook& look) {
    return gui::_btn(parent, caption, std::move(command), look);
}

void App::_add_shortcut(QPushButton* button, const QKeySequence& keys, const QString& tip) {
    auto* action = new QAction(button);
    // The action is a child of the button and goes with it. The tooltip set at the end replaces an
    // earlier one and names the key, for example "Verlauf der Konvertierungen (Ctrl+H)" where the
    // platform writes it so.
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    // Through the button, so a key does nothing while the button is disabled.
    connect(action, &QAction::triggered, button, &QPushButton::click);
    // A window shortcut works from the window of the widget that the action was added to; being
    // the button's child alone would not make the key respond.
    addAction(action);
    button->setToolTip(QString("%1 (%2)").arg(tip, keys.toString(QKeySequence::NativeText)));
}

void App::_set_status(const QString& text, config::ColourRole color) {
    status_lbl_->setText(text);
    // Kept as a role, not a fixed colour, so the message is repainted when recolour_texts runs
    // after a switch of the appearance.
    set_text_color(status_lbl_, color);
}

void App::_take_saved_settings(Json settings, const QString& notice) {
    // Stored first, since the footer's summary is read back from settings_. An empty notice leaves
    // the status line as it is.
    settings_ = std::move(settings);
    audio_lbl_->setText(_audio_summary(json_object(settings_, "audio")));
    if (!notice.isEmpty()) {
        _set_status(notice, &Palette::warn);
    }
}

QLabel* App::_slabel(QWidget* parent, const QString& text) {
    return gui::_slabel(parent, text);
}

// Brings the window to the front with the keyboard focus.
void App::_activate() {
    raise();
    activateWindow();
    // The focus goes to the window itself and so leaves the control that had it.
    setFocus(Qt::ActiveWindowFocusReason);
}

// Format and encoding are always shown, the rest only where it differs from "Original" or OFF.
// Format "mp3" with CBR, bitrate 320, sample rate 44100, original channels and no loudness target
// gives "MP3  CBR 320k  44100Hz". Any encoding mode other than "CBR" is shown as VBR.
QString App::_audio_summary(const Json& audio) {
    const converter::AudioSettings shown = config::read_audio_settings(audio);
    QString summary = shown.output_format.toUpper();
    if (shown.encoding_mode == "CBR") {
        summary += QString("  CBR %1k").arg(shown.bitrate);
    } else {
        summary += QString("  VBR Q%1").arg(shown.vbr_quality);
    }
    if (shown.sample_rate != "Original") {
        summary += QString("  %1Hz").arg(shown.sample_rate);
    }
    if (shown.channels != "Original") {
        summary += "  " + shown.channels;
    }
    if (shown.loudness_target != loudness::OFF) {
        summary += QString("  %1 LUFS").arg(shown.loudness_target);
    }
    return summary;
}

void App::set_total_progress(double fraction) {
    // Fractions outside 0 to 1 are clamped and the rest is cut off, not rounded: 0.4567 sets 456
    // of 1000 steps, 1.2 sets 1000.
    total_bar_->setValue(int(std::clamp(fraction, 0.0, 1.0) * TOTAL_BAR_STEPS));
}

// Runs on the preload thread.
void App::_preload_ffmpeg(std::stop_token stop) {
    // An exception that left the thread's function would end the program, so a failed preload is
    // turned into a status message here.
    try {
        converter::_ensure_ffmpeg(std::move(stop));
        // Set before the report is posted, so the flag already holds when "Bereit" appears.
        _ffmpeg_ready = true;
        post(0, [this] { _report_preload("Bereit", &Palette::success); });
    } catch (const std::exception& error) {
        // Copied into a QString now, because the exception is gone by the time the posted function
        // runs.
        const QString message = QString::fromUtf8(error.what());
        post(0, [this, message] { _report_preload("FFmpeg-Fehler: " + message, &Palette::error); });
    }
    // Reached after success and after a caught failure alike.
    preload_running_ = false;
}

void App::_report_preload(const QString& text, config::ColourRole color) {
    if (start_notice_.isEmpty()) {
        _set_status(text, color);
        return;
    }
    // Told once: a later status replaces it like any other.
    const bool ready = color == &Palette::success;
    // The notice goes on a second line under the report, and exchange empties it in the same step.
    // Next to "Bereit" it turns the line to the warning colour; an FFmpeg error keeps its own
    // colour.
    _set_status(text + '\n' + std::exchange(start_notice_, {}), ready ? &Palette::warn : color);
}

// Answers whether the window may close. A refusal returns before anything is stopped, so the
// conversion goes on untouched; with no conversion running nothing is asked.
bool App::_on_close() {
    if (is_converting() &&
        !dialogs_->question(this, "Beenden?", "Konvertierung läuft. Wirklich beenden?",
                            DefaultAnswer::no)) {
        return false;
    }
    // A run cut short leaves no ffmpeg behind and no half-written file.
    _end_run_for_good();
    // An installation is never cut in half: the stop ends a download at once, while
    // replacing the program's files runs to its end before the window goes.
    _stop_updates();
    return true;
}

void App::closeEvent(QCloseEvent* event) {
    if (_on_close()) {
        event->accept();
    } else {
        event->ignore();
    }
}

// Every left click gives the keyboard focus to the widget under the pointer.
void App::_on_click(QObject* watched) {
    // The application's filter also sees objects that are no widgets, such as native windows; the
    // cast gives null for them.
    auto* widget = qobject_cast<QWidget*>(watched);
    // A click on a disabled widget, or on one that takes no focus such as a plain label, leaves
    // the focus where it was.
    if (widget && widget->isEnabled() && widget->focusPolicy() != Qt::NoFocus) {
        widget->setFocus(Qt::MouseFocusReason);
    }
}

bool App::eventFilter(QObject* watched, QEvent* event) {
    // The type is tested first, because only then is the cast to QMouseEvent valid.
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        _on_click(watched);
    }
    // The click is watched, not consumed: the base class gives the answer, so the widget still
    // receives its event.
    return QMainWindow::eventFilter(watched, event);
}

// ---- the five bands ----

void App::_build() {
    auto* central = new QWidget;
    auto* grid = new QGridLayout(central);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->setColumnStretch(0, 1);
    // Row 2, the file list, takes all spare height; the other bands keep the height they ask for.
    grid->setRowStretch(2, 1);
    grid->addWidget(_make_header(), 0, 0);
    grid->addWidget(_make_toolbar(), 1, 0);
    grid->addWidget(_make_filelist(), 2, 0);
    grid->addWidget(_make_progress(), 3, 0);
    grid->addWidget(_make_footer(), 4, 0);
    setCentralWidget(central);
}

QWidget* App::_make_header() {
    QFrame* header = make_band("header");
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 12, 20, 12);
    row->setSpacing(0);
    row->addWidget(make_label(header, "wavrel Converter", 20, &Palette::text, true));
    row->addSpacing(8);
    row->addWidget(make_label(header, "v" + json_text(config::APP_INFO(), "app_version", QString()),
                              12, &Palette::muted));
    row->addSpacing(16);
    // Takes the room between the name and the buttons and never widens the window.
    update_lbl_ = make_eliding_label(header, 11, &Palette::error);
    update_lbl_->setObjectName("update_note");
    update_lbl_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The only stretching item in the row, so even with no text it pushes the buttons to the right
    // edge.
    row->addWidget(update_lbl_, 1);
    row->addSpacing(12);
    update_btn_ = _btn(header, " Update prüfen", [this] { _check_updates(); },
                       {.icon = icons_.refresh.icon(),
                        .width = 130,
                        .height = 32,
                        .font_px = 12,
                        .variant = "quiet"});
    update_btn_->setObjectName("update");
    row->addWidget(update_btn_);
    row->addSpacing(8);
    QPushButton* history_btn = _btn(header, " Verlauf", [this] { _open_history(); },
                                    {.icon = icons_.history.icon(),
                                     .width = 100,
                                     .height = 32,
                                     .font_px = 12,
                                     .variant = "quiet"});
    history_btn->setObjectName("history");
    _add_shortcut(history_btn, QKeySequence(Qt::CTRL | Qt::Key_H), "Verlauf der Konvertierungen");
    row->addWidget(history_btn);
    row->addSpacing(8);
    QPushButton* settings_btn =
        _btn(header, QString(), [this] { _open_settings(); },
             {.icon = icons_.settings.icon(), .width = 34, .height = 32, .tip = "Einstellungen"});
    // An icon alone: the style's padding would make it wider than the header's layout.
    settings_btn->setFixedWidth(34);
    settings_btn->setObjectName("settings");
    _add_shortcut(settings_btn, QKeySequence(Qt::CTRL | Qt::Key_Comma), "Einstellungen");
    row->addWidget(settings_btn);
    return header;
}

QWidget* App::_make_toolbar() {
    QWidget* toolbar = transparent_box();
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(20, 10, 20, 4);
    row->setSpacing(0);
    files_btn_ = _btn(toolbar, " Dateien", [this] { _pick_files(); },
                      {.icon = icons_.file_add.icon(), .width = 110, .height = 34});
    _add_shortcut(files_btn_, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O),
                  "Einzelne WAV-Dateien wählen");
    files_btn_->setObjectName("files");
    row->addWidget(files_btn_);
    row->addSpacing(6);
    folder_btn_ = _btn(toolbar, " Ordner", [this] { _pick_folder(); },
                       {.icon = icons_.folder.icon(), .width = 110, .height = 34});
    _add_shortcut(folder_btn_, QKeySequence(Qt::CTRL | Qt::Key_O), "Ordner mit Aufnahmen wählen");
    folder_btn_->setObjectName("folder");
    row->addWidget(folder_btn_);
    row->addSpacing(6);
    row->addSpacing(10);
    // The count gives way first when the window is narrow: the list's heading counts too.
    count_lbl_ = make_eliding_label(toolbar, 12, &Palette::muted);
    count_lbl_->setText("Keine Dateien");
    count_lbl_->setObjectName("count");
    row->addWidget(count_lbl_, 1);
    stop_btn_ = _btn(toolbar, " Abbrechen", [this] { _stop_run(); },
                     {.icon = icons_.cross.icon(), .width = 120, .height = 36});
    stop_btn_->setObjectName("stop");
    // A hidden widget takes no room in the layout, so the count label gets its width until the
    // button is shown.
    stop_btn_->hide();
    row->addWidget(stop_btn_);
    row->addSpacing(6);
    conv_btn_ = _btn(toolbar, " Konvertieren", [this] { _convert(); },
                     {.icon = icons::on_accent(icons_.play).icon(),
                      .width = 160,
                      .height = 36,
                      .font_px = 14,
                      .bold = true,
                      .variant = "primary"});
    conv_btn_->setObjectName("convert");
    _add_shortcut(conv_btn_, QKeySequence(Qt::CTRL | Qt::Key_Return),
                  "Dateien der Liste konvertieren");
    // Available once the list holds a file (_show_count).
    conv_btn_->setEnabled(false);
    row->addWidget(conv_btn_);
    return toolbar;
}

QWidget* App::_make_filelist() {
    auto* outer = transparent_box();
    auto* outer_layout = new QVBoxLayout(outer);
    outer_layout->setContentsMargins(20, 6, 20, 6);

    QFrame* box = make_band("file_box");
    outer_layout->addWidget(box);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* heading = new QHBoxLayout;
    heading->setContentsMargins(12, 8, 12, 0);
    heading->addWidget(make_label(box, "Dateien", 13, &Palette::text, true));
    heading->addStretch(1);
    info_lbl_ = make_label(box, QString(), 11, &Palette::muted);
    info_lbl_->setObjectName("info");
    info_lbl_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    heading->addWidget(info_lbl_);
    column->addLayout(heading);

    // A view does not own its model or its delegate, so each is given a parent that deletes it:
    // the window for the model, the list for the delegate.
    rows_ = new FileListModel(this);
    rows_->setObjectName("rows");
    scroll_ = new QListView(box);
    scroll_->setObjectName("scroll");
    scroll_->setModel(rows_);
    scroll_->setItemDelegate(new FileRowDelegate(scroll_));
    // The view measures one row and takes that size for all, which keeps long lists quick. The
    // delegate must therefore give every row the same height.
    scroll_->setUniformItemSizes(true);
    // Rows are selected to be removed (Delete or the context menu); Tab or a click gives the
    // list the keyboard focus for the arrow keys and Delete.
    scroll_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    scroll_->setFocusPolicy(Qt::StrongFocus);
    scroll_->setAccessibleName("Dateien");
    remove_action_ = new QAction("Aus der Liste entfernen", scroll_);
    remove_action_->setObjectName("remove_rows");
    remove_action_->setShortcut(QKeySequence::Delete);
    // Delete works only while the list itself has the focus, so the key keeps its usual meaning
    // elsewhere.
    remove_action_->setShortcutContext(Qt::WidgetShortcut);
    connect(remove_action_, &QAction::triggered, this, [this] { _remove_selected(); });
    // Adding the action to the list serves twice: it makes the shortcut respond there, and the
    // policy below builds the context menu from the list's actions.
    scroll_->addAction(remove_action_);
    scroll_->setContextMenuPolicy(Qt::ActionsContextMenu);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Over the empty list: how to fill it.
    empty_hint_ = make_label(scroll_->viewport(), "Ordner wählen oder WAV-Dateien hierher ziehen",
                             13, &Palette::muted);
    empty_hint_->setObjectName("empty_hint");
    // Clicks pass through the hint to the list's viewport beneath it.
    empty_hint_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A layout on the viewport keeps the hint centred at any size of the list.
    auto* hint_holder = new QVBoxLayout(scroll_->viewport());
    hint_holder->addWidget(empty_hint_, 0, Qt::AlignCenter);
    auto* scroll_holder = new QVBoxLayout;
    scroll_holder->setContentsMargins(6, 4, 6, 8);
    scroll_holder->addWidget(scroll_);
    column->addLayout(scroll_holder, 1);
    return outer;
}

QWidget* App::_make_progress() {
    QWidget* area = transparent_box();
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(20, 2, 20, 0);
    column->setSpacing(2);
    total_bar_ = new QProgressBar(area);
    total_bar_->setObjectName("total_bar");
    total_bar_->setRange(0, TOTAL_BAR_STEPS);
    total_bar_->setValue(0);
    total_bar_->setTextVisible(false);
    total_bar_->setFixedHeight(6);
    column->addWidget(total_bar_);
    prog_lbl_ = make_label(area, QString(), 11, &Palette::muted);
    prog_lbl_->setObjectName("progress_text");
    column->addWidget(prog_lbl_);
    return area;
}

QWidget* App::_make_footer() {
    QFrame* footer = make_band("footer");
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(20, 6, 20, 6);
    // Messages that name a file in full (a settings file moved aside, a save that failed)
    // are shortened instead of widening the window past the screen; the audio summary keeps
    // its room while there is enough.
    status_lbl_ = make_eliding_label(footer, 11, &Palette::muted);
    // Stays until _report_preload or another status message replaces it.
    status_lbl_->setText("FFmpeg wird geladen …");
    status_lbl_->setObjectName("status");
    row->addWidget(status_lbl_, 1);
    row->addSpacing(12);
    audio_lbl_ = make_eliding_label(footer, 11, &Palette::muted);
    audio_lbl_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Needs settings_ to be loaded already; _take_saved_settings refreshes the same text after a
    // save.
    audio_lbl_->setText(_audio_summary(json_object(settings_, "audio")));
    audio_lbl_->setObjectName("audio");
    row->addWidget(audio_lbl_);
    return footer;
}

} // namespace wavrel::gui
