#include "settings_window.h"

#include "appearance.h"
#include "dialogs.h"
#include "wavrel_converter/storage/config.h"
#include "widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

namespace wavrel::gui {

namespace {

using config::Palette;

const QStringList APPEARANCE_MODES{"Dark", "Light", "System"};
// Menus one above the other line up, as wide as the longest option needs at least.
constexpr int MENU_MIN_WIDTH = 140;

// The stored value of `key` as an entry or a menu shows it, the default when the key is
// absent. Text is shown as it stands, anything else in its JSON form, so a number stored
// for a menu is saved back as text.
QString shown_text(const Json& stored, const Json& defaults, std::string_view key) {
    const auto it = stored.find(key);
    const Json& value = it != stored.end() ? *it : defaults.at(key);
    return value.is_string() ? to_qstring(value.get<std::string>()) : to_qstring(value.dump());
}

bool shown_flag(const Json& stored, const Json& defaults, std::string_view key) {
    return json_bool(stored, key, defaults.at(key).get<bool>());
}

void add_spaced(QBoxLayout* column, QWidget* widget, int above, int below) {
    column->addSpacing(above);
    column->addWidget(widget, 0, Qt::AlignLeft);
    column->addSpacing(below);
}

QLabel* field_label(const QString& text) {
    return make_label(nullptr, text, 12, &Palette::text2);
}

QLineEdit* entry(const QString& name, const QString& text, int width) {
    auto* line = new QLineEdit(text);
    line->setObjectName(name);
    line->setFixedWidth(width);
    return line;
}

// A value that is not among the options (a hand-edited file) is shown as the current
// value all the same and stays until another one is chosen.
QComboBox* menu(const QString& name, const QStringList& options, const QString& current) {
    auto* combo = new QComboBox;
    combo->setObjectName(name);
    combo->setMinimumWidth(MENU_MIN_WIDTH);
    combo->addItems(options);
    if (!options.contains(current)) {
        combo->addItem(current);
    }
    combo->setCurrentText(current);
    return combo;
}

// The words of the loudness menu for the values of config::LOUDNESS_TARGET_OPTIONS.
const QStringList LOUDNESS_CAPTIONS{"Aus", "-16 LUFS (Sprache, online)", "-19 LUFS",
                                    "-23 LUFS (Rundfunk, EBU R128)"};

// Like menu(), with captions for the stored values; a hand-edited value shows as it stands.
QComboBox* loudness_menu(const QString& current) {
    auto* combo = new QComboBox;
    combo->setObjectName("loudness");
    combo->setMinimumWidth(MENU_MIN_WIDTH);
    const QStringList& values = config::LOUDNESS_TARGET_OPTIONS;
    for (qsizetype i = 0; i < values.size(); ++i) {
        combo->addItem(LOUDNESS_CAPTIONS.at(i), values.at(i));
    }
    if (!values.contains(current)) {
        combo->addItem(current, current);
    }
    combo->setCurrentIndex(combo->findData(current));
    return combo;
}

QCheckBox* check_box(const QString& name, const QString& caption, bool checked) {
    auto* box = new QCheckBox(caption);
    box->setObjectName(name);
    QFont font = box->font();
    font.setPixelSize(12);
    box->setFont(font);
    box->setChecked(checked);
    return box;
}

// A tab page whose rows scroll vertically. Rows go into the answered column; the caller
// ends it with a stretch so they stay at the top.
std::pair<QWidget*, QVBoxLayout*> scrolling_page() {
    auto* page = new QWidget;
    auto* page_layout = new QVBoxLayout(page);
    page_layout->setContentsMargins(4, 4, 4, 4);
    auto* area = new QScrollArea(page);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    content->setObjectName("transparent");
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(8, 0, 8, 8);
    column->setSpacing(0);
    area->setWidget(content);
    page_layout->addWidget(area);
    return {page, column};
}

// Decimal digits with an optional sign, blanks around them ignored; nothing for any other
// text and for a number too large to be a thread count at all.
std::optional<int> parse_thread_count(const QString& text) {
    static const QRegularExpression integer(R"(^[+-]?[0-9]+$)");
    const QString number = text.trimmed();
    if (!integer.match(number).hasMatch()) {
        return std::nullopt;
    }
    bool fits = false;
    const int value = number.toInt(&fits);
    return fits ? std::optional<int>(value) : std::nullopt;
}

std::string text_of(const QComboBox* menu) {
    return to_utf8(menu->currentText());
}

std::string text_of(const QLineEdit* entry) {
    return to_utf8(entry->text());
}

// The settings the dialog shows, with the values its widgets hold now. Only the keys the
// dialog shows: a key set by hand inside a block, such as `true_peak`, is none of its
// business and stays as stored.
Json dialog_values(const SettingsWidgets& w, int threads) {
    Json paths = Json::object();
    for (const auto& [type, entry] : w.paths) {
        paths[to_utf8(type)] = text_of(entry);
    }
    return {
        {"threads", threads},
        {"appearance_mode", text_of(w.appearance)},
        {"check_updates_on_start", w.auto_update->isChecked()},
        {"audio",
         {
             {"output_format", text_of(w.fmt)},
             {"encoding_mode", text_of(w.mode)},
             {"bitrate", text_of(w.br)},
             {"vbr_quality", text_of(w.vbr)},
             {"sample_rate", text_of(w.sr)},
             {"channels", text_of(w.ch)},
             {"loudness_target", to_utf8(w.loudness->currentData().toString())},
             {"overwrite_existing", w.ow->isChecked()},
         }},
        {"metadata",
         {
             {"artist", text_of(w.m_artist)},
             {"cover", text_of(w.m_cover)},
             {"auto_track_number", w.auto_track->isChecked()},
             {"auto_album_from_folder", w.auto_album->isChecked()},
         }},
        {"export_paths", std::move(paths)},
    };
}

} // namespace

SettingsWindow::SettingsWindow(QWidget* parent, const icons::IconSet& icons, const Json& settings,
                               Dialogs& dialogs)
    : QDialog(parent), icons_(icons), settings_(settings), dialogs_(dialogs) {
    setWindowTitle("Einstellungen");
    setFixedSize(560, 580);

    auto* tabs = new QTabWidget;
    tabs->setObjectName("tabs");
    tabs->addTab(general_tab(settings), "Allgemein");
    tabs->addTab(audio_tab(json_object(settings, "audio")), "Audio");
    tabs->addTab(metadata_tab(json_object(settings, "metadata")), "Metadaten");
    tabs->addTab(export_paths_tab(json_object(settings, "export_paths")), "Export-Pfade");

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(0);
    column->addWidget(tabs, 1);
    column->addSpacing(4 + 4); // below the tabs, above the button bar
    column->addWidget(button_bar());

    // Return in an entry must not press a button: nothing here is meant to be pressed by it.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
    }
}

QWidget* SettingsWindow::general_tab(const Json& settings) {
    const Json& defaults = config::DEFAULT_SETTINGS();
    auto [page, column] = scrolling_page();
    QWidget* content = column->parentWidget();

    _slabel(content, "Leistung");
    add_spaced(column, field_label("Threads (0 = automatisch)"), 0, 0);
    widgets_.threads = entry("threads", shown_text(settings, defaults, "threads"), 100);
    add_spaced(column, widgets_.threads, 2, 10);

    _slabel(content, "Darstellung");
    add_spaced(column, field_label("Theme"), 0, 0);
    widgets_.appearance =
        menu("appearance", APPEARANCE_MODES, shown_text(settings, defaults, "appearance_mode"));
    // The choice shows at once, saved or not; only " Speichern" stores it.
    connect(widgets_.appearance, &QComboBox::textActivated, this, &apply_appearance);
    add_spaced(column, widgets_.appearance, 2, 10);

    _slabel(content, "Updates");
    widgets_.auto_update = check_box("auto_update", "Beim Start auf Updates prüfen",
                                     shown_flag(settings, defaults, "check_updates_on_start"));
    add_spaced(column, widgets_.auto_update, 4, 4);

    column->addStretch(1);
    return page;
}

QWidget* SettingsWindow::audio_tab(const Json& audio) {
    const Json& defaults = config::default_audio_settings();
    auto [page, column] = scrolling_page();
    QWidget* content = column->parentWidget();
    const auto audio_menu = [&](const char* name, const QStringList& options, const char* key) {
        return menu(name, options, shown_text(audio, defaults, key));
    };

    _slabel(content, "Ausgabeformat");
    widgets_.fmt = audio_menu("fmt", config::OUTPUT_FORMAT_OPTIONS, "output_format");
    add_spaced(column, widgets_.fmt, 2, 10);

    _slabel(content, "Encoding");
    widgets_.mode = audio_menu("mode", config::ENCODING_MODE_OPTIONS, "encoding_mode");
    add_spaced(column, widgets_.mode, 2, 6);
    add_spaced(column, field_label("Bitrate (kbit/s, nur CBR)"), 4, 0);
    widgets_.br = audio_menu("br", config::BITRATE_OPTIONS, "bitrate");
    add_spaced(column, widgets_.br, 2, 6);
    add_spaced(column, field_label("VBR-Qualität (0=best, 9=klein, nur VBR)"), 4, 0);
    widgets_.vbr = audio_menu("vbr", config::VBR_QUALITY_OPTIONS, "vbr_quality");
    add_spaced(column, widgets_.vbr, 2, 10);

    _slabel(content, "Sampling");
    add_spaced(column, field_label("Sample-Rate (Hz)"), 0, 0);
    widgets_.sr = audio_menu("sr", config::SAMPLERATE_OPTIONS, "sample_rate");
    add_spaced(column, widgets_.sr, 2, 6);
    add_spaced(column, field_label("Kanäle"), 4, 0);
    widgets_.ch = audio_menu("ch", config::CHANNEL_OPTIONS, "channels");
    add_spaced(column, widgets_.ch, 2, 10);

    _slabel(content, "Lautheit angleichen");
    widgets_.loudness = loudness_menu(shown_text(audio, defaults, "loudness_target"));
    add_spaced(column, widgets_.loudness, 2, 10);

    _slabel(content, "Optionen");
    widgets_.ow = check_box("ow", "Bestehende Dateien überschreiben",
                            shown_flag(audio, defaults, "overwrite_existing"));
    add_spaced(column, widgets_.ow, 3, 3);

    column->addStretch(1);
    return page;
}

QWidget* SettingsWindow::metadata_tab(const Json& metadata) {
    const Json& defaults = config::DEFAULT_SETTINGS().at("metadata");
    auto [page, column] = scrolling_page();
    QWidget* content = column->parentWidget();

    _slabel(content, "Standard-Metadaten");
    add_spaced(column, field_label("Künstler"), 0, 0);
    widgets_.m_artist = entry("m_artist", shown_text(metadata, defaults, "artist"), 380);
    add_spaced(column, widgets_.m_artist, 2, 8);
    add_spaced(column, field_label("Standard-Cover"), 0, 0);
    widgets_.m_cover = entry("m_cover", shown_text(metadata, defaults, "cover"), 340);
    add_browse_row(
        column, widgets_.m_cover, "m_cover_browse",
        [this] {
            return dialogs_.open_file(this, "Standard-Cover wählen",
                                      {"Bilder (*.jpg *.jpeg *.png)"});
        },
        2, 10);

    _slabel(content, "Automatisierung");
    widgets_.auto_track = check_box("auto_track", "Tracknummer automatisch vergeben",
                                    shown_flag(metadata, defaults, "auto_track_number"));
    add_spaced(column, widgets_.auto_track, 3, 3);
    widgets_.auto_album = check_box("auto_album", "Albumname aus Ordnername ableiten",
                                    shown_flag(metadata, defaults, "auto_album_from_folder"));
    add_spaced(column, widgets_.auto_album, 3, 3);

    column->addStretch(1);
    return page;
}

QWidget* SettingsWindow::export_paths_tab(const Json& paths) {
    const Json& defaults = config::DEFAULT_EXPORT_PATHS();
    auto [page, column] = scrolling_page();
    QWidget* content = column->parentWidget();

    _slabel(content, "Standard-Exportverzeichnisse");
    for (const auto& item : defaults.items()) {
        const std::string& key = item.key();
        const QString type = to_qstring(key);
        add_spaced(column, field_label(type), 6, 0);
        QLineEdit* path = entry("paths/" + type, shown_text(paths, defaults, key), 360);
        add_browse_row(
            column, path, "browse/" + type,
            [this, type] {
                return dialogs_.open_folder(this, "Export-Ordner für " + type + " wählen",
                                            QString());
            },
            2, 2);
        widgets_.paths.append({type, path});
    }

    column->addStretch(1);
    return page;
}

void SettingsWindow::add_browse_row(QBoxLayout* column, QLineEdit* entry, const QString& name,
                                    std::function<QString()> pick, int above, int below) {
    auto* row = new QWidget;
    row->setObjectName("transparent");
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(entry);
    const auto fill_entry = [entry, pick = std::move(pick)] {
        const QString chosen = pick();
        if (!chosen.isEmpty()) {
            entry->setText(chosen);
        }
    };
    QPushButton* browse = _btn(row, QString(), while_open(fill_entry),
                               {.icon = icons_.browse.icon(), .width = 32, .height = 28});
    browse->setObjectName(name);
    layout->addWidget(browse);
    layout->addStretch(1);
    column->addSpacing(above);
    column->addWidget(row);
    column->addSpacing(below);
}

QWidget* SettingsWindow::button_bar() {
    auto* bar = new QWidget;
    bar->setObjectName("transparent");
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    QPushButton* cancel = _btn(bar, "Abbrechen", while_open([this] { reject(); }),
                               {.width = 110, .height = 34, .variant = "quiet"});
    cancel->setObjectName("cancel");
    row->addWidget(cancel);
    row->addStretch(1);
    QPushButton* save = _btn(bar, " Speichern", while_open([this] { request_save(); }),
                             {.icon = icons_.save.icon(),
                              .width = 140,
                              .height = 34,
                              .bold = true,
                              .variant = "primary"});
    save->setObjectName("save");
    row->addWidget(save);
    return bar;
}

void SettingsWindow::request_save() {
    const std::optional<int> threads = parse_thread_count(widgets_.threads->text());
    if (!threads) {
        dialogs_.error(this, "Fehler", "Ungültige Zahl");
        return;
    }
    if (*threads < 0) {
        dialogs_.error(this, "Fehler", "Threads >= 0");
        return;
    }
    emit save_requested(config::settings_changes(settings_, dialog_values(widgets_, *threads)));
}

std::function<void()> SettingsWindow::while_open(std::function<void()> command) {
    return [window = QPointer<SettingsWindow>(this), command = std::move(command)] {
        if (window) {
            command();
        }
    };
}

} // namespace wavrel::gui
