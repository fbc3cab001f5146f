// The settings dialog, the only editor of the settings document: opening it and storing
// the changes it hands back.
#include "app.h"

#include "settings_window.h"
#include "wavrel_converter/common/error.h"
#include "wavrel_converter/storage/config.h"

#include <QLabel>

namespace wavrel::gui {

void App::_open_settings() {
    SettingsWindow dialog(this, icons_, settings_, *dialogs_);
    connect(&dialog, &SettingsWindow::save_requested, this,
            [this, &dialog](const Json& edited) { _save_s(edited, dialog); });
    dialogs_->run(dialog);
}

void App::_save_s(const Json& changes, QDialog& dialog) {
    QString notice;
    Json saved;
    try {
        saved = config::save_settings(changes, &notice);
    } catch (const Error& error) {
        // The window keeps the settings it had, so the footer and the next run never show
        // values that are not stored; the edits wait in the open dialog for another try.
        dialogs_->error(&dialog, "Fehler",
                        error.text() +
                            "\n\nDie Einstellungen sind nicht gespeichert. Bitte prüfen, ob der "
                            "Ordner beschreibbar ist, und erneut speichern.");
        return;
    }
    _take_saved_settings(std::move(saved), notice);
    dialog.accept();
    post(30, [this] { _activate(); });
}

} // namespace wavrel::gui
