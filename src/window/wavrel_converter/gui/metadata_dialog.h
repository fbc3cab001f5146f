#pragma once

#include "wavrel_converter/common/records.h"
#include "wavrel_converter/icons.h"

#include <QDialog>
#include <functional>
#include <optional>

class QButtonGroup;
class QLineEdit;
class QPushButton;

namespace wavrel::gui {

class Dialogs;

// "Metadaten und Export": asks for the tags of MP3 results and for where the results go,
// starting from the proposals it is given. Accepted only through " Konvertieren starten",
// which Enter presses; Escape cancels.
class MetadataDialog : public QDialog {
    Q_OBJECT

public:
    // `refresh_album`: whether typing the event name renews the album entry. `dialogs`
    // picks the cover and explains a cover that cannot be used.
    MetadataDialog(QWidget* parent, const icons::IconSet& icons, Dialogs& dialogs,
                   const converter::ExportMetadata& proposals, bool refresh_album);

    // The answer once confirmed: the proposals with the seven fields as typed, event and
    // date part trimmed.
    const std::optional<converter::ExportMetadata>& record() const { return record_; }

    QLineEdit* artist_entry = nullptr;
    QLineEdit* album_entry = nullptr;
    QLineEdit* year_entry = nullptr;
    QLineEdit* cover_entry = nullptr;
    QLineEdit* date_entry = nullptr;
    QLineEdit* event_entry = nullptr;
    QButtonGroup* type_group = nullptr;
    QPushButton* browse_button = nullptr;
    QPushButton* start_button = nullptr;
    QPushButton* cancel_button = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _bc();
    void _upd_album();
    void _ok();
    bool cover_usable();
    QWidget* make_fields(const converter::ExportMetadata& proposals);
    QWidget* make_type_row(const converter::ExportMetadata& proposals);
    QWidget* make_button_bar();

    const icons::IconSet& icons_;
    Dialogs& dialogs_;
    bool refresh_album_;
    // The options that the dialog does not show pass through from the proposals.
    converter::ExportMetadata proposals_;
    std::optional<converter::ExportMetadata> record_;
};

} // namespace wavrel::gui
