#pragma once

#include "wavrel_converter/json.h"

#include <QDialog>
#include <QList>
#include <functional>
#include <utility>

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QLineEdit;

namespace wavrel::gui {

class App;
class Dialogs;

// The input of every setting in the settings dialog. Each widget holds its value until
// " Speichern" hands the map to App::_save_s; the dialog keeps no other state.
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
    QCheckBox* ow = nullptr;
    QLineEdit* m_artist = nullptr;
    QLineEdit* m_cover = nullptr;
    QCheckBox* auto_track = nullptr;
    QCheckBox* auto_album = nullptr;
    // One entry per export type of DEFAULT_EXPORT_PATHS, in that order.
    QList<std::pair<QString, QLineEdit*>> paths;
};

// The settings dialog's window: the tabs "Allgemein", "Audio", "Metadaten" and
// "Export-Pfade" showing the window's settings document, and the button bar. Every widget
// is named after its key in the map, so tests can find it; the export path entries are
// named "paths/<export type>".
class SettingsWindow : public QDialog {
public:
    // Reads the initial values from app.settings; asks `pickers` for the cover picture
    // and the export folders.
    SettingsWindow(App& app, Dialogs& pickers);

    const SettingsWidgets& widgets() const { return widgets_; }

private:
    QWidget* general_tab(const Json& settings);
    QWidget* audio_tab(const Json& audio);
    QWidget* metadata_tab(const Json& metadata);
    QWidget* export_paths_tab(const Json& paths);
    QWidget* button_bar();
    // A row of an entry and a browse button that fills the entry from `pick` unless the
    // picker was cancelled.
    void add_browse_row(QBoxLayout* column, QLineEdit* entry, const QString& name,
                        std::function<QString()> pick, int above, int below);
    // `command` wrapped so that it does nothing once the window is gone; on macOS button
    // commands run a moment after the click, when the window may have closed.
    std::function<void()> while_open(std::function<void()> command);

    App& app_;
    Dialogs& pickers_;
    SettingsWidgets widgets_;
};

} // namespace wavrel::gui
