// The metadata and export dialog that every conversion run asks first.
#include "metadata_dialog.h"

#include "dialogs.h"
#include "post.h"
#include "wavrel_converter/common/error.h"
#include "wavrel_converter/platform/program_paths.h"
#include "wavrel_converter/processing/channel_mix.h"
#include "wavrel_converter/run/channel_choice.h"
#include "wavrel_converter/run/export_run.h"
#include "wavrel_converter/storage/config.h"
#include "wavrel_converter/tags/date_part.h"
#include "wavrel_converter/tags/metadata.h"
#include "widgets.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace wavrel::gui {

namespace {

using config::Palette;

// The size asked for at first; fit_to_contents may make the dialog taller than this, but never
// shorter.
constexpr QSize FIRST_SIZE(620, 430);
constexpr QSize MINIMUM_SIZE(420, 260);

QLabel* field_label(QWidget* parent, const QString& text, bool bold = false) {
    return make_label(parent, text, 12, &Palette::text2, bold);
}

// A field label that names `input` for screen readers too.
QLabel* input_label(QWidget* parent, const QString& text, QWidget* input) {
    QLabel* label = field_label(parent, text);
    label_for(label, input);
    return label;
}

QLineEdit* entry(QWidget* parent, const QString& proposal) {
    auto* line = new QLineEdit(proposal, parent);
    QFont font = line->font();
    font.setPixelSize(13);
    line->setFont(font);
    return line;
}

} // namespace

// The order of the steps matters. The make_ methods create the widgets with the proposals already
// in them, then the signals are connected, and last the checks run once by hand, since setting the
// proposals could not trigger them. _check_date and _upd_target use start_button, change_button
// and target_label, so every row and the button bar must exist by then.
MetadataDialog::MetadataDialog(QWidget* parent, const icons::IconSet& icons, Dialogs& dialogs,
                               const converter::ExportMetadata& proposals, bool refresh_album,
                               const Json& settings, SettingsSaver save, const QDate& today,
                               bool offer_joining_parts)
    : QDialog(parent), icons_(icons), dialogs_(dialogs), refresh_album_(refresh_album),
      settings_(settings), save_(std::move(save)), today_(today), proposals_(proposals) {
    setWindowTitle("Metadaten und Export");
    setMinimumSize(MINIMUM_SIZE);
    setModal(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // On a small screen the fields scroll and the button bar stays in sight.
    fields_area_ = new QScrollArea(this);
    fields_area_->setWidgetResizable(true);
    fields_area_->setFrameShape(QFrame::NoFrame);
    auto* fields_box = new QWidget;
    fields_box->setObjectName("transparent");
    fields_area_->setWidget(fields_box);
    auto* content = new QVBoxLayout(fields_box);
    content->setContentsMargins(20, 16, 20, 8);
    content->setSpacing(0);
    content->addWidget(make_fields(proposals));
    content->addSpacing(10);
    auto* separator = new QFrame(this);
    separator->setFixedHeight(1);
    separator->setObjectName("separator");
    content->addWidget(separator);
    content->addSpacing(10);
    content->addWidget(make_type_row(proposals));
    content->addSpacing(8);
    content->addWidget(make_target_row());
    if (offer_joining_parts) {
        content->addSpacing(8);
        content->addWidget(make_join_parts_box());
    }
    // Always added, but hidden until show_channel_counts fills it. Its gap of 8 pixels is a margin
    // of its own grid, not a spacing here, so that the hidden rows leave no gap behind.
    content->addWidget(make_channel_rows());
    // Takes up spare height, so that the rows stay together at the top when the dialog is taller
    // than they need.
    content->addStretch(1);
    outer->addWidget(fields_area_, 1);
    button_bar_ = make_button_bar();
    outer->addWidget(button_bar_);

    // Enter in an entry confirms like " Konvertieren starten" (Escape cancels, as in every
    // dialog); on a focused button Enter presses that button.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        // Push buttons in a QDialog are auto-default unless told otherwise. The loop has to come
        // after all rows are built, because findChildren returns only the buttons that exist by
        // now.
        button->setAutoDefault(false);
    }
    start_button->setDefault(true);
    // The first size comes before fit_to_contents, which compares the needed height with the one
    // in force.
    fit_to_screen(this, FIRST_SIZE);
    fit_to_contents();

    // Only the user's own edits (textEdited) stop the proposals from following Datum.
    connect(album_entry, &QLineEdit::textEdited, this, [this] { album_edited_ = true; });
    connect(year_entry, &QLineEdit::textEdited, this, [this] { year_edited_ = true; });
    // Spaces alone count as empty, so the hint also shows for an artist of blanks.
    connect(artist_entry, &QLineEdit::textChanged, this,
            [this] { artist_hint->setVisible(artist_entry->text().trimmed().isEmpty()); });
    connect(date_entry, &QLineEdit::textChanged, this, [this] {
        _check_date();
        _upd_album();
        _upd_target();
    });
    connect(event_entry, &QLineEdit::textChanged, this, [this] {
        _upd_album();
        _upd_target();
    });
    // Switching the type signals twice, for the button going off and for the one coming on.
    // _upd_target only recomputes what is shown, so the second run changes nothing.
    connect(type_group, &QButtonGroup::idToggled, this, [this] { _upd_target(); });
    artist_hint->setVisible(artist_entry->text().trimmed().isEmpty());
    // _upd_album is left out of this first round on purpose of order: the proposed album and year
    // stand until Datum or Veranstaltung changes.
    _check_date();
    _upd_target();
    // Delayed, because the dialog is not yet shown while its constructor runs; raising it has an
    // effect only once the event loop has it on screen.
    post(this, 50, [this] {
        raise();
        activateWindow();
    });
}

QWidget* MetadataDialog::make_fields(const converter::ExportMetadata& proposals) {
    auto* fields = new QWidget(this);
    auto* grid = new QGridLayout(fields);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    artist_entry = entry(fields, proposals.artist);
    album_entry = entry(fields, proposals.album);
    grid->addWidget(input_label(fields, "Künstler", artist_entry), 0, 0);
    grid->addWidget(input_label(fields, "Album", album_entry), 0, 1);
    // The grid has no horizontal spacing, so the gap of 8 pixels between the two entries comes
    // from this layout's right margin.
    auto* artist_cell = new QHBoxLayout;
    artist_cell->setContentsMargins(0, 0, 8, 0);
    artist_cell->addWidget(artist_entry);
    grid->addLayout(artist_cell, 1, 0);
    grid->addWidget(album_entry, 1, 1);
    artist_hint = make_label(fields, "Wird als „Unbekannt“ eingetragen", 11, &Palette::muted);
    artist_hint->setObjectName("artist_hint");
    grid->addWidget(artist_hint, 2, 0);
    // Keeps the row open while the hint is hidden, so that the fields below do not jump when the
    // artist is typed or cleared.
    grid->setRowMinimumHeight(2, 16);

    year_entry = entry(fields, proposals.year);
    year_entry->setFixedWidth(80);
    cover_entry = entry(fields, proposals.cover);
    browse_button =
        _btn(fields, QString(), [this] { _bc(); },
             {.icon = icons_.browse.icon(), .width = 32, .height = 28, .tip = "Cover-Bild wählen"});
    auto* second = new QGridLayout;
    second->setHorizontalSpacing(0);
    second->setVerticalSpacing(2);
    second->setColumnStretch(1, 1);
    second->addWidget(input_label(fields, "Jahr", year_entry), 0, 0);
    second->addWidget(input_label(fields, "Cover-Bild", cover_entry), 0, 1);
    auto* year_cell = new QHBoxLayout;
    year_cell->setContentsMargins(0, 0, 8, 0);
    year_cell->addWidget(year_entry);
    second->addLayout(year_cell, 1, 0, Qt::AlignLeft);
    auto* cover_cell = new QHBoxLayout;
    cover_cell->setSpacing(4);
    cover_cell->addWidget(cover_entry, 1);
    cover_cell->addWidget(browse_button);
    second->addLayout(cover_cell, 1, 1);
    // A grid of its own across both columns: the year stays narrow and the cover takes the rest,
    // instead of each getting half the width.
    grid->addLayout(second, 3, 0, 1, 2);
    grid->setRowMinimumHeight(4, 6);
    return fields;
}

// One grid holds two groups side by side: the type buttons run down column 0 from row 1, while
// Datum and Veranstaltung stand in columns 1 and 2 with the date hint below them.
QWidget* MetadataDialog::make_type_row(const converter::ExportMetadata& proposals) {
    auto* row = new QWidget(this);
    auto* grid = new QGridLayout(row);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(2);
    grid->setColumnStretch(2, 1);

    auto* type_label = field_label(row, "Typ", true);
    grid->addWidget(type_label, 0, 0, Qt::AlignLeft);
    type_group = new QButtonGroup(this);
    for (int i = 0; i < export_run::EXPORT_TYPES.size(); ++i) {
        const QString& type = export_run::EXPORT_TYPES[i];
        auto* radio = new QRadioButton(type, row);
        QFont font = radio->font();
        font.setPixelSize(12);
        radio->setFont(font);
        // A proposed type that is not in the list leaves every button unchecked; checked_type then
        // returns an empty string.
        radio->setChecked(type == proposals.type);
        radio->setContentsMargins(0, 1, 24, 1);
        // The id is the index into EXPORT_TYPES, which checked_type uses to find the type again.
        type_group->addButton(radio, i);
        grid->addWidget(radio, i + 1, 0, Qt::AlignLeft);
    }
    grid->setColumnMinimumWidth(0, 150);

    date_entry = entry(row, proposals.date_part);
    date_entry->setFixedWidth(120);
    event_entry = entry(row, proposals.event);
    grid->addWidget(input_label(row, "Datum", date_entry), 0, 1, Qt::AlignLeft | Qt::AlignBottom);
    auto* date_cell = new QHBoxLayout;
    date_cell->setContentsMargins(0, 0, 12, 0);
    date_cell->addWidget(date_entry);
    grid->addLayout(date_cell, 1, 1, Qt::AlignLeft);
    grid->addWidget(input_label(row, "Veranstaltung (opt.)", event_entry), 0, 2,
                    Qt::AlignLeft | Qt::AlignBottom);
    grid->addWidget(event_entry, 1, 2);
    date_hint = make_label(row, QString(), 11, &Palette::error);
    date_hint->setObjectName("date_hint");
    date_hint->setWordWrap(true);
    // Spans two rows and two columns beside the type buttons, so that a longer reason has room to
    // wrap.
    grid->addWidget(date_hint, 2, 1, 2, 2, Qt::AlignLeft | Qt::AlignTop);
    return row;
}

QWidget* MetadataDialog::make_target_row() {
    auto* row = new QWidget(this);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    // Shortened in the middle, so that the base's start and the folder's name both show.
    target_label = make_eliding_label(row, 12, &Palette::text2, Qt::ElideMiddle);
    target_label->setObjectName("target");
    change_button = _btn(row, " Ändern…", [this] { _change_base(); },
                         {.icon = icons_.folder.icon(), .width = 100, .height = 28});
    change_button->setObjectName("change_base");
    line->addWidget(target_label, 1);
    line->addWidget(change_button);
    return row;
}

QWidget* MetadataDialog::make_join_parts_box() {
    // Checked: a sermon a recorder split at its file size limit is one file for the listener.
    join_parts_box = new QCheckBox("Teile einer Aufnahme zusammenfügen", this);
    join_parts_box->setObjectName("join_parts");
    QFont font = join_parts_box->font();
    font.setPixelSize(12);
    join_parts_box->setFont(font);
    join_parts_box->setChecked(true);
    return join_parts_box;
}

// When the question was not offered there is no box, and the answer is yes, the same as the box's
// initial state.
bool MetadataDialog::join_parts() const {
    return join_parts_box == nullptr || join_parts_box->isChecked();
}

// Empty and hidden until the list's recordings without channel positions are known.
QWidget* MetadataDialog::make_channel_rows() {
    channel_rows_ = new QWidget(this);
    channel_rows_->setObjectName("channel_rows");
    channel_grid_ = new QGridLayout(channel_rows_);
    channel_grid_->setContentsMargins(0, 8, 0, 0);
    channel_grid_->setHorizontalSpacing(8);
    channel_grid_->setVerticalSpacing(4);
    channel_grid_->setColumnStretch(2, 1);
    channel_hint = make_label(channel_rows_, QString(), 11, &Palette::error);
    channel_hint->setObjectName("channel_hint");
    channel_hint->setWordWrap(true);
    channel_hint->hide();
    channel_rows_->hide();
    return channel_rows_;
}

// May be called again: counts that already have a row are skipped, so what the user chose there is
// kept. Each new row goes at the number of rows so far, and the hint moves below them. Counts 4
// and 6 take rows 0 and 1 with the hint in row 2; a later call with 6 and 8 adds only 8, in row 2,
// and moves the hint to row 3.
void MetadataDialog::show_channel_counts(const QList<int>& channel_counts) {
    const QMap<int, QString> remembered = config::read_channel_choices(settings_);
    for (const int count : channel_counts) {
        if (channel_menus.contains(count)) {
            continue;
        }
        auto* menu = new QComboBox(channel_rows_);
        // Has to come before setCurrentText: only an editable box takes a text that is not among
        // its items, such as a remembered choice typed by hand.
        menu->setEditable(true);
        // A typed choice is the row's answer; it is not added to the offered ones.
        menu->setInsertPolicy(QComboBox::NoInsert);
        menu->addItems(channel_choice::offered_choices(count));
        const QString choice = remembered.value(count).trimmed();
        // Without a remembered choice for this count, or with a blank one, the row starts with all
        // channels.
        menu->setCurrentText(choice.isEmpty() ? QString(channel_choice::ALL_CHANNELS) : choice);
        QFont font = menu->font();
        font.setPixelSize(13);
        menu->setFont(font);
        menu->setMinimumWidth(110);
        menu->setToolTip(QString("Welche Kanäle der Aufnahmen mit %1 Kanälen ohne Zuordnung "
                                 "umgewandelt werden: „alle“ mischt alle Kanäle gleich, „1+2“ "
                                 "nimmt Kanal 1 und 2 (Stereo), „5“ nur Kanal 5. Die Auswahl "
                                 "wird für %1 Kanäle gemerkt.")
                             .arg(count));
        // Any change, typed or picked, takes back the last refusal; the choice is checked again on
        // confirming. Connected after the initial text is set, so filling the row does not trigger
        // it.
        connect(menu, &QComboBox::currentTextChanged, channel_hint, &QLabel::hide);
        const int row = int(channel_menus.size());
        channel_grid_->addWidget(
            input_label(channel_rows_, QString("%1 Kanäle ohne Zuordnung:").arg(count), menu), row,
            0);
        channel_grid_->addWidget(menu, row, 1);
        channel_menus.insert(count, menu);
    }
    // The reason for a refusal stays below the last row.
    channel_grid_->addWidget(channel_hint, int(channel_menus.size()), 0, 1, 3);
    channel_rows_->setVisible(!channel_menus.isEmpty());
    fit_to_contents();
}

// Tall enough for every row it holds (the joining of parts, the channel rows that come once
// the headers are read) where the screen has room; on a small one the fields scroll.
void MetadataDialog::fit_to_contents() {
    // The scroll area's own size hint does not tell the full height of what it holds, so the inner
    // widget is asked. The outer layout has no margins or spacing, so the two heights add up
    // exactly: fields of 400 and a bar of 58 want 458, which is more than 430 and makes the dialog
    // grow. A dialog already taller keeps its height.
    const int wanted =
        fields_area_->widget()->sizeHint().height() + button_bar_->sizeHint().height();
    if (wanted > height()) {
        fit_to_screen(this, QSize(width(), wanted));
    }
}

// Returns the texts as they stand, keyed by channel count and not checked here. _ok accepts the
// dialog only after channel_choices_valid has passed them.
QMap<int, QString> MetadataDialog::channel_choices() const {
    QMap<int, QString> choices;
    for (auto menu = channel_menus.begin(); menu != channel_menus.end(); ++menu) {
        choices.insert(menu.key(), menu.value()->currentText().trimmed());
    }
    return choices;
}

// A choice naming a channel the recordings do not have is refused while it can still be
// changed, with the reason under the rows, as a Datum that is no date part is.
bool MetadataDialog::channel_choices_valid() {
    for (auto menu = channel_menus.begin(); menu != channel_menus.end(); ++menu) {
        try {
            // Called only for its exception; the parsed result is not kept. The first refused row
            // ends the check, since all rows share one hint, and the focus goes to that row to
            // show which one is meant.
            processing::parse_channel_choice(menu.value()->currentText(), menu.key());
        } catch (const Error& error) {
            channel_hint->setText(error.text());
            channel_hint->show();
            menu.value()->setFocus();
            return false;
        }
    }
    channel_hint->hide();
    return true;
}

QWidget* MetadataDialog::make_button_bar() {
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 8, 20, 16);
    cancel_button = _btn(bar, "Abbrechen", [this] { reject(); },
                         {.width = 110, .height = 34, .variant = "quiet"});
    start_button = _btn(bar, " Konvertieren starten", [this] { _ok(); },
                        {.icon = icons::on_accent(icons_.play).icon(),
                         .width = 180,
                         .height = 34,
                         .bold = true,
                         .variant = "primary"});
    row->addWidget(cancel_button);
    row->addStretch(1);
    row->addWidget(start_button);
    return bar;
}

QString MetadataDialog::checked_type() const {
    // By the button's id, its index in the list: the visible text is only a label.
    return export_run::EXPORT_TYPES.value(type_group->checkedId());
}

// The day of a valid Datum, else today, gives album and year, each until edited by hand.
void MetadataDialog::_upd_album() {
    // Falls back to today, so there is a day to work with even while Datum is half typed.
    const QDate day = metadata::proposal_date(date_entry->text(), today_);
    if (refresh_album_ && !album_edited_) {
        // setText emits textChanged but not textEdited, so filling in the name here does not count
        // as an edit by the user. With refresh_album_ false the proposed album stays, while the
        // year still follows the date.
        album_entry->setText(metadata::generate_album_name(day, event_entry->text().trimmed()));
    }
    if (!year_edited_) {
        year_entry->setText(QString::number(day.year()));
    }
}

// An empty Datum stays allowed: the results then go straight into the folder of the event,
// or of the export base.
void MetadataDialog::_check_date() {
    const QString text = date_entry->text().trimmed();
    const QString problem = text.isEmpty() ? QString() : metadata::check_date_part(text).problem;
    date_hint->setText(problem);
    date_hint->setVisible(!problem.isEmpty());
    // This is where a bad Datum is held back; _ok does not check it again. Enter does not get past
    // it either, since a dialog does not click a disabled default button.
    start_button->setEnabled(problem.isEmpty());
}

// Asks for the folder with the current type, date and event, trimmed as _ok trims them, so that
// the path shown is planned from the same values as the record. There are three outcomes: a known
// folder, none yet because it is chosen after the start, or an error whose text takes the place of
// the path.
void MetadataDialog::_upd_target() {
    converter::ExportMetadata meta;
    meta.type = checked_type();
    meta.date_part = date_entry->text().trimmed();
    meta.event = event_entry->text().trimmed();
    // Compares with the type's text from EXPORT_TYPES, so a renaming there has to be made here as
    // well.
    change_button->setEnabled(meta.type != "Sonstiges");
    QString text;
    try {
        const std::optional<QString> folder = export_run::planned_export_folder(settings_, meta);
        text = folder ? "Ziel: " + QDir::toNativeSeparators(*folder)
                      : QString("Ziel: wird nach „Konvertieren starten“ gewählt");
        // Set on success too, because an earlier error may have left the label in the error
        // colour.
        set_text_color(target_label, &Palette::text2);
    } catch (const Error& error) {
        text = error.text();
        set_text_color(target_label, &Palette::error);
    }
    target_label->setText(text);
    // The label is shortened in the middle, so the tooltip carries the whole text.
    target_label->setToolTip(text);
}

void MetadataDialog::_change_base() {
    const QString type = checked_type();
    // Opens at the current base of this type, or at the home folder when it has none. An empty
    // answer means the choice was cancelled, and nothing is saved.
    const QString chosen = dialogs_.open_folder(
        this, QString("Export-Ordner für „%1“ wählen").arg(type),
        export_run::export_base(settings_, type).value_or(platform::home_path()));
    if (!chosen.isEmpty()) {
        try {
            // The settings returned by the saver replace the old ones, so that _upd_target below
            // plans with the new base. If saving throws, the assignment does not happen and the
            // target shown stays on the old base.
            settings_ = save_(export_run::export_base_change(type, chosen));
        } catch (const Error& error) {
            dialogs_.warning(this, "Export-Ordner nicht gespeichert", error.text());
        }
        _upd_target();
    }
    post(this, 30, [this] {
        raise();
        activateWindow();
    });
}

// Only puts the chosen path into the entry, and a cancelled choice leaves the entry as it was.
// Whether the picture can be used is checked in cover_usable on confirming, which also covers
// paths typed by hand.
void MetadataDialog::_bc() {
    const QString cover =
        dialogs_.open_file(this, "Cover-Bild wählen", {"Bilder (*.jpg *.jpeg *.png)"});
    if (!cover.isEmpty()) {
        cover_entry->setText(cover);
    }
    post(this, 30, [this] {
        raise();
        activateWindow();
    });
}

// A cover that exists but cannot be embedded (a device, a pipe, too large, no picture) is
// explained while it can still be changed, and the dialog stays open. A path at which
// nothing exists means no cover, as it always has.
bool MetadataDialog::cover_usable() {
    const QString cover = cover_entry->text();
    if (cover.isEmpty() || !QFileInfo::exists(cover)) {
        return true;
    }
    try {
        // Loaded only to see whether it throws; the record carries the path, not the picture.
        metadata::load_cover(cover);
        return true;
    } catch (const Error& error) {
        dialogs_.warning(this, "Cover-Bild nicht verwendbar", error.text());
        return false;
    }
}

void MetadataDialog::_ok() {
    // Each check tells the user its own reason, so nothing more is said here. The channels come
    // first, and when they are refused the cover is not read at all.
    if (!channel_choices_valid() || !cover_usable()) {
        return;
    }
    // Starts from the proposals, so that any value without a field in this dialog reaches the run
    // unchanged.
    converter::ExportMetadata record = proposals_;
    record.artist = artist_entry->text();
    record.album = album_entry->text();
    record.year = year_entry->text();
    record.cover = cover_entry->text();
    record.type = checked_type();
    record.event = event_entry->text().trimmed();
    record.date_part = date_entry->text().trimmed();
    // Stored before accept(), so the record is in place when the dialog reports its result.
    // Cancelling never gets here and leaves record_ untouched.
    record_ = record;
    accept();
}

} // namespace wavrel::gui
