#include "settings_window.h"

#include "appearance.h"
#include "dialogs.h"
#include "wavrel_converter/storage/config.h"
#include "widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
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
constexpr QSize FIRST_SIZE(560, 580);
constexpr QSize MINIMUM_SIZE(420, 300);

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

// A field label above its input, which takes the label's words as its accessible name.
void add_field(QBoxLayout* column, const QString& caption, QWidget* input, int below) {
    QLabel* label = field_label(caption);
    label_for(label, input);
    add_spaced(column, label, 0, 0);
    add_spaced(column, input, 2, below);
}

// Two labelled inputs side by side: one row less to scroll past.
void add_field_pair(QBoxLayout* column, const Field& left, const Field& right) {
    auto* pair = new QWidget;
    pair->setObjectName("transparent");
    auto* grid = new QGridLayout(pair);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(2);
    int column_index = 0;
    for (const Field& field : {left, right}) {
        QLabel* label = field_label(field.caption);
        label_for(label, field.input);
        grid->addWidget(label, 0, column_index, Qt::AlignLeft);
        grid->addWidget(field.input, 1, column_index, Qt::AlignLeft);
        ++column_index;
    }
    grid->setColumnStretch(2, 1);
    column->addSpacing(4);
    column->addWidget(pair);
    column->addSpacing(8);
}

QLineEdit* entry(const QString& name, const QString& text, int width) {
    auto* line = new QLineEdit(text);
    line->setObjectName(name);
    line->setFixedWidth(width);
    return line;
}

// What a menu shows for a stored value; the stored values themselves never change.
using Caption = std::function<QString(const QString&)>;

QString as_stored(const QString& value) {
    return value;
}

// Captions for stored words the user should not have to translate.
Caption captions_from(const QHash<QString, QString>& words) {
    return [words](const QString& value) { return words.value(value, value); };
}

// Each item's data is the value stored, its text the caption. A value that is not among
// the options (a hand-edited file) is shown as it stands and stays until another one is
// chosen.
QComboBox* menu(const QString& name, const QStringList& values, const QString& current,
                const Caption& caption = as_stored) {
    auto* combo = new QComboBox;
    combo->setObjectName(name);
    combo->setMinimumWidth(MENU_MIN_WIDTH);
    for (const QString& value : values) {
        combo->addItem(caption(value), value);
    }
    if (!values.contains(current)) {
        combo->addItem(current, current);
    }
    combo->setCurrentIndex(combo->findData(current));
    return combo;
}

const Caption APPEARANCE_CAPTIONS =
    captions_from({{"Dark", "Dunkel"}, {"Light", "Hell"}, {"System", "Wie das System"}});
const Caption ENCODING_MODE_CAPTIONS =
    captions_from({{"CBR", "konstant (CBR)"}, {"VBR", "variabel (VBR)"}});
const Caption LOUDNESS_CAPTIONS = captions_from({{"aus", "Aus"},
                                                 {"-16", "-16 LUFS (Sprache, online)"},
                                                 {"-19", "-19 LUFS"},
                                                 {"-23", "-23 LUFS (Rundfunk, EBU R128)"}});

// Format names are abbreviations, written in capitals; the stored value stays lower case.
QString format_caption(const QString& value) {
    return value.toUpper();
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

std::string value_of(const QComboBox* menu) {
    return to_utf8(menu->currentData().toString());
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
        {"appearance_mode", value_of(w.appearance)},
        {"check_updates_on_start", w.auto_update->isChecked()},
        {"audio",
         {
             {"output_format", value_of(w.fmt)},
             {"encoding_mode", value_of(w.mode)},
             {"bitrate", value_of(w.br)},
             {"vbr_quality", value_of(w.vbr)},
             {"sample_rate", value_of(w.sr)},
             {"channels", value_of(w.ch)},
             {"loudness_target", value_of(w.loudness)},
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
    // The tabs scroll: on a small screen the dialog shrinks and " Speichern" stays in sight.
    setMinimumSize(MINIMUM_SIZE);

    auto* tabs = new QTabWidget;
    tabs->setObjectName("tabs");
    tabs->addTab(general_tab(settings), "Allgemein");
    tabs->addTab(audio_tab(json_object(settings, "audio")), "Audio");
    tabs->addTab(metadata_tab(json_object(settings, "metadata")), "Metadaten");
    tabs->addTab(export_paths_tab(json_object(settings, "export_paths")), "Export-Ordner");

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
    fit_to_screen(this, FIRST_SIZE);
}

QWidget* SettingsWindow::general_tab(const Json& settings) {
    const Json& defaults = config::DEFAULT_SETTINGS();
    auto [page, column] = scrolling_page();
    QWidget* content = column->parentWidget();

    _slabel(content, "Leistung");
    widgets_.threads = entry("threads", shown_text(settings, defaults, "threads"), 100);
    add_field(column, "Gleichzeitige Umwandlungen (0 = automatisch)", widgets_.threads, 10);

    _slabel(content, "Darstellung");
    widgets_.appearance =
        menu("appearance", APPEARANCE_MODES, shown_text(settings, defaults, "appearance_mode"),
             APPEARANCE_CAPTIONS);
    // The choice shows at once, saved or not; only " Speichern" stores it.
    connect(widgets_.appearance, &QComboBox::activated, this, [this](int index) {
        apply_appearance(widgets_.appearance->itemData(index).toString());
    });
    add_field(column, "Erscheinungsbild", widgets_.appearance, 10);

    _slabel(content, "Updates");
    widgets_.auto_update = check_box("auto_update", "Beim Start auf Updates prüfen",
                                     shown_flag(settings, defaults, "check_updates_on_start"));
    add_spaced(column, widgets_.auto_update, 4, 4);

    column->addStretch(1);
    return page;
}

// The rows are packed so that the last one, "Bestehende Dateien überschreiben", shows
// without scrolling in the dialog's first size.
QWidget* SettingsWindow::audio_tab(const Json& audio) {
    const Json& defaults = config::default_audio_settings();
    auto [page, column] = scrolling_page();
    QWidget* content = column->parentWidget();
    const auto audio_menu = [&](const char* name, const QStringList& options, const char* key,
                                const Caption& caption = as_stored) {
        return menu(name, options, shown_text(audio, defaults, key), caption);
    };

    QLabel* format_heading = _slabel(content, "Ausgabeformat");
    widgets_.fmt =
        audio_menu("fmt", config::OUTPUT_FORMAT_OPTIONS, "output_format", format_caption);
    label_for(format_heading, widgets_.fmt);
    add_spaced(column, widgets_.fmt, 2, 8);

    QLabel* mode_heading = _slabel(content, "Bitrate");
    widgets_.mode =
        audio_menu("mode", config::ENCODING_MODE_OPTIONS, "encoding_mode", ENCODING_MODE_CAPTIONS);
    label_for(mode_heading, widgets_.mode);
    add_spaced(column, widgets_.mode, 2, 4);
    widgets_.br = audio_menu("br", config::BITRATE_OPTIONS, "bitrate");
    widgets_.vbr = audio_menu("vbr", config::VBR_QUALITY_OPTIONS, "vbr_quality");
    add_field_pair(column, {"Bitrate (kbit/s, nur CBR)", widgets_.br},
                   {"VBR-Qualität (0 = beste, 9 = kleinste Datei)", widgets_.vbr});

    _slabel(content, "Abtastrate und Kanäle");
    widgets_.sr = audio_menu("sr", config::SAMPLERATE_OPTIONS, "sample_rate");
    widgets_.ch = audio_menu("ch", config::CHANNEL_OPTIONS, "channels");
    add_field_pair(column, {"Abtastrate (Hz)", widgets_.sr}, {"Kanäle", widgets_.ch});

    QLabel* loudness_heading = _slabel(content, "Lautheit angleichen");
    widgets_.loudness = audio_menu("loudness", config::LOUDNESS_TARGET_OPTIONS, "loudness_target",
                                   LOUDNESS_CAPTIONS);
    label_for(loudness_heading, widgets_.loudness);
    add_spaced(column, widgets_.loudness, 2, 8);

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
    widgets_.m_artist = entry("m_artist", shown_text(metadata, defaults, "artist"), 380);
    add_field(column, "Künstler", widgets_.m_artist, 8);
    widgets_.m_cover = entry("m_cover", shown_text(metadata, defaults, "cover"), 340);
    add_browse_row(
        column, {"Standard-Cover", widgets_.m_cover}, {"m_cover_browse", "Standard-Cover wählen"},
        [this] {
            return dialogs_.open_file(this, "Standard-Cover wählen",
                                      {"Bilder (*.jpg *.jpeg *.png)"});
        },
        10);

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

    _slabel(content, "Export-Ordner je Typ");
    for (const auto& item : defaults.items()) {
        const std::string& key = item.key();
        const QString type = to_qstring(key);
        const QString pick_title = "Export-Ordner für " + type + " wählen";
        column->addSpacing(6);
        QLineEdit* path = entry("paths/" + type, shown_text(paths, defaults, key), 360);
        add_browse_row(
            column, {type, path}, {"browse/" + type, pick_title},
            [this, pick_title] { return dialogs_.open_folder(this, pick_title, QString()); }, 2);
        widgets_.paths.append({type, path});
    }

    column->addStretch(1);
    return page;
}

void SettingsWindow::add_browse_row(QBoxLayout* column, const Field& field,
                                    const BrowseButton& button, std::function<QString()> pick,
                                    int below) {
    auto* entry = qobject_cast<QLineEdit*>(field.input);
    QLabel* label = field_label(field.caption);
    label_for(label, entry);
    add_spaced(column, label, 0, 0);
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
    QPushButton* browse =
        _btn(row, QString(), while_open(fill_entry),
             {.icon = icons_.browse.icon(), .width = 32, .height = 28, .tip = button.tip});
    browse->setObjectName(button.name);
    layout->addWidget(browse);
    layout->addStretch(1);
    column->addSpacing(2);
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
                             {.icon = icons::on_accent(icons_.save).icon(),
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
    if (!threads || *threads < 0) {
        dialogs_.error(this, "Fehler", "Bitte eine ganze Zahl ab 0 eingeben.");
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
