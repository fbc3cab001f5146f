// Choosing the recordings: single files or a folder tree, shown as a numbered list.
#include "app.h"

#include "wavrel_converter/file_scan.h"
#include "widgets.h"

#include <QLabel>

namespace wavrel::gui {

// Cancelling leaves the list and base_folder as they are; the window is activated 30 ms later
// either way.
void App::_pick_files() {
    const QStringList paths = dialogs_->open_files(this, {"WAV (*.wav)", "Alle (*.*)"});
    if (!paths.isEmpty()) {
        // Files picked singly belong to no chosen folder, so one from an earlier pick must not
        // stay set.
        base_folder.reset();
        file_entries = file_scan::entries_for_files(paths);
        _refresh_list();
    }
    post(30, [this] { _activate(); });
}

void App::_pick_folder() {
    const QString folder = dialogs_->open_folder(this, "Ordner mit Aufnahmen wählen");
    if (!folder.isEmpty()) {
        base_folder = folder;
        file_entries = file_scan::find_wav_files(folder);
        _refresh_list();
    }
    post(30, [this] { _activate(); });
}

void App::_refresh_list() {
    // Sorted in place first, so the rows are filled in the same order as file_entries.
    file_scan::sort_entries(file_entries);
    rows->reset(file_entries);
    const qsizetype n = file_entries.size();
    // Only 1 takes the singular; an empty folder reads "0 Dateien" and "0 Einträge".
    count_lbl->setText(n == 1 ? QString("%1 Datei").arg(n) : QString("%1 Dateien").arg(n));
    info_lbl->setText(n == 1 ? QString("%1 Eintrag").arg(n) : QString("%1 Einträge").arg(n));
}

} // namespace wavrel::gui
