#pragma once

#include "wavrel_converter/common/json.h"
#include "wavrel_converter/common/records.h"
#include "wavrel_converter/icons.h"

#include <QDate>
#include <QDialog>
#include <QList>
#include <QMap>
#include <QScrollArea>
#include <functional>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace wavrel::gui {

class Dialogs;

// Stores settings changes and answers the settings document as saved; throws wavrel::Error
// when they cannot be stored.
using SettingsSaver = std::function<Json(const Json& changes)>;

// "Metadaten und Export": asks for the tags of results and for where they go, starting from
// the proposals it is given, and shows the export folder it will write as Typ, Datum and
// Veranstaltung change. Album and Jahr follow Datum and Veranstaltung until they are edited
// by hand. A Datum that is not a valid date part is explained under the field and keeps
// " Konvertieren starten" unavailable. Accepted only through that button, which Enter
// presses; Escape cancels. Shown again after a cancelled folder picker, it keeps what was
// typed. For recordings without channel positions it asks, per channel count, which channels
// the results take; a choice of channels they do not have is refused at that button.
class MetadataDialog : public QDialog {
    Q_OBJECT

public:
    // `refresh_album`: whether Datum and Veranstaltung renew the album entry. `dialogs`
    // picks the cover and the export base and explains a cover that cannot be used.
    // `settings` give the export bases; " Ändern…" stores a new one through `save`.
    // `today` is the day proposed while Datum is not valid. `offer_joining_parts`: the list
    // holds recordings of several parts, and the dialog asks whether they become one file.
    MetadataDialog(QWidget* parent, const icons::IconSet& icons, Dialogs& dialogs,
                   const converter::ExportMetadata& proposals, bool refresh_album,
                   const Json& settings, SettingsSaver save,
                   const QDate& today = QDate::currentDate(), bool offer_joining_parts = false);

    // The answer once confirmed: the proposals with the seven fields as typed, event and
    // date part trimmed.
    const std::optional<converter::ExportMetadata>& record() const { return record_; }
    // Whether the parts of a recording are converted into one file: the box's answer, true
    // where it was not offered.
    bool join_parts() const;

    // Adds a row for each of these channel counts of recordings without channel positions,
    // offering which of their channels the results take, the remembered choice selected.
    // The list's recordings are read on another thread, so the rows come when it is done.
    void show_channel_counts(const QList<int>& channel_counts);
    // The choice of each row by its channel count, as typed ("alle", "1+2", "5"); checked
    // when " Konvertieren starten" is pressed.
    QMap<int, QString> channel_choices() const;

    QLineEdit* artist_entry = nullptr;
    QLineEdit* album_entry = nullptr;
    QLineEdit* year_entry = nullptr;
    QLineEdit* cover_entry = nullptr;
    QLineEdit* date_entry = nullptr;
    QLineEdit* event_entry = nullptr;
    QButtonGroup* type_group = nullptr;
    QLabel* artist_hint = nullptr;        // "Wird als „Unbekannt“ eingetragen" while empty
    QLabel* date_hint = nullptr;          // why Datum is refused
    QLabel* target_label = nullptr;       // "Ziel: {export folder}"
    QPushButton* change_button = nullptr; // " Ändern…": another base for the type
    QPushButton* browse_button = nullptr;
    QPushButton* start_button = nullptr;
    QPushButton* cancel_button = nullptr;
    QCheckBox* join_parts_box = nullptr; // only when offered
    QMap<int, QComboBox*> channel_menus; // by channel count, as shown
    QLabel* channel_hint = nullptr;      // why a channel choice is refused

private:
    void _bc();
    void fit_to_contents();
    void _upd_album();
    void _upd_target();
    void _check_date();
    void _change_base();
    void _ok();
    QString checked_type() const;
    bool cover_usable();
    QWidget* make_fields(const converter::ExportMetadata& proposals);
    QWidget* make_type_row(const converter::ExportMetadata& proposals);
    QWidget* make_target_row();
    QWidget* make_join_parts_box();
    QWidget* make_channel_rows();
    bool channel_choices_valid();
    QWidget* make_button_bar();

    const icons::IconSet& icons_;
    Dialogs& dialogs_;
    bool refresh_album_;
    Json settings_;
    SettingsSaver save_;
    QDate today_;
    // Set by the user's own edits: the proposal then no longer follows Datum.
    bool album_edited_ = false;
    bool year_edited_ = false;
    // The options that the dialog does not show pass through from the proposals.
    converter::ExportMetadata proposals_;
    std::optional<converter::ExportMetadata> record_;
    QWidget* channel_rows_ = nullptr;
    QScrollArea* fields_area_ = nullptr;
    QWidget* button_bar_ = nullptr;
    QGridLayout* channel_grid_ = nullptr;
};

} // namespace wavrel::gui
