#pragma once

#include "wavrel_converter/common/json.h"
#include "wavrel_converter/icons.h"

#include <QDialog>
#include <QList>
#include <functional>
#include <utility>

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QLineEdit;

namespace wavrel::gui {

class Dialogs;

// The input of every setting in the settings dialog. Each widget holds its value until
// " Speichern" turns them into the edited document.
struct SettingsWidgets {
    QLineEdit* threads = nullptr;
    QComboBox* appearance = nullptr;
    QCheckBox* auto_update = nullptr;
    QComboBox* fmt = nullptr;
    QComboBox* mode = nullptr;
    QComboBox* br = nullptr;
    QComboBox* vbr = nullptr;
    QComboBox* sr = nullptr;
    QComboBox* ch = nullptr;
    // Each item's data is the value stored ("aus", "-16"); its text is what the user reads.
    QComboBox* loudness = nullptr;
    QCheckBox* ow = nullptr;
    QLineEdit* m_artist = nullptr;
    QLineEdit* m_cover = nullptr;
    QCheckBox* auto_track = nullptr;
    QCheckBox* auto_album = nullptr;
    // One entry per export type of DEFAULT_EXPORT_PATHS, in that order.
    QList<std::pair<QString, QLineEdit*>> paths;
};

// An input and the words of its label, which are also its accessible name.
struct Field {
    QString caption;
    QWidget* input;
};

// A browse button's object name and what it is called (its tooltip and accessible name).
struct BrowseButton {
    QString name;
    QString tip;
};

// The settings dialog's window: the tabs "Allgemein", "Audio", "Metadaten" and
// "Export-Ordner" showing a settings document, and the button bar. Every widget is named
// after its key in the map, so tests can find it; the export path entries are named
// "paths/<export type>". Storing the edits is its owner's job: " Speichern" hands them
// back through save_requested, and the owner accepts the dialog once they are stored.
class SettingsWindow : public QDialog {
    Q_OBJECT

public:
    // Shows the values of `settings`; asks `dialogs` for the cover picture and the export
    // folders, and explains a thread count that is not one.
    SettingsWindow(QWidget* parent, const icons::IconSet& icons, const Json& settings,
                   Dialogs& dialogs);

    const SettingsWidgets& widgets() const { return widgets_; }

signals:
    // `changes` holds the settings whose value in the dialog differs from the shown
    // document's (config::settings_changes): what the user changed, and values shown in
    // another form than stored (a number in a menu of texts, a key that was missing).
    // Saving only these keeps what another program stored meanwhile under the others.
    void save_requested(const wavrel::Json& changes);

private:
    QWidget* general_tab(const Json& settings);
    QWidget* audio_tab(const Json& audio);
    QWidget* metadata_tab(const Json& metadata);
    QWidget* export_paths_tab(const Json& paths);
    QWidget* button_bar();
    // " Speichern": a thread count that is not one is explained and nothing is handed back.
    void request_save();
    // The label and a row of an entry and a browse button that fills the entry from `pick`
    // unless the picker was cancelled.
    void add_browse_row(QBoxLayout* column, const Field& field, const BrowseButton& button,
                        std::function<QString()> pick, int below);
    // `command` wrapped so that it does nothing once the window is gone; on macOS button
    // commands run a moment after the click, when the window may have closed.
    std::function<void()> while_open(std::function<void()> command);

    const icons::IconSet& icons_;
    const Json settings_;
    Dialogs& dialogs_;
    SettingsWidgets widgets_;
};

} // namespace wavrel::gui
