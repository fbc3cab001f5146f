// Choosing the recordings: single files or a folder tree, shown as a numbered list.
#include "app.h"

#include "wavrel_converter/file_scan.h"
#include "widgets.h"

#include <QLabel>

namespace wavrel::gui {

namespace {

// Enough to see what went wrong; the message box must fit on the screen.
constexpr qsizetype LISTED_PROBLEMS = 10;

} // namespace

void App::_pick_files() {
    const QStringList paths = dialogs_->open_files(this, {"WAV (*.wav)", "Alle (*.*)"});
    if (!paths.isEmpty()) {
        base_folder_.reset();
        file_entries_ = file_scan::entries_for_files(paths);
        _refresh_list();
    }
    post(30, [this] { _activate(); });
}

void App::_pick_folder() {
    const QString folder = dialogs_->open_folder(this, "Ordner mit Aufnahmen wählen");
    if (!folder.isEmpty()) {
        base_folder_ = folder;
        const file_scan::FolderScan scan = file_scan::find_wav_files(folder);
        file_entries_ = scan.files;
        _refresh_list();
        _warn_not_listed(scan.problems);
    }
    post(30, [this] { _activate(); });
}

void App::_warn_not_listed(const QList<converter::FailedFile>& problems) {
    if (problems.isEmpty()) {
        return;
    }
    QStringList lines{QString("%1 Dateien oder Ordner wurden nicht in die Liste übernommen:")
                          .arg(problems.size())};
    for (const converter::FailedFile& problem : problems.mid(0, LISTED_PROBLEMS)) {
        lines << QString("%1: %2").arg(problem.name, problem.error);
    }
    if (problems.size() > LISTED_PROBLEMS) {
        lines << QString("… und %1 weitere.").arg(problems.size() - LISTED_PROBLEMS);
    }
    dialogs_->warning(this, "Nicht alle Dateien übernommen", lines.join('\n'));
}

void App::_refresh_list() {
    file_scan::sort_entries(file_entries_);
    rows_->reset(file_entries_);
    // The last run's count belongs to another list.
    set_total_progress(0.0);
    prog_lbl_->clear();
    const qsizetype n = file_entries_.size();
    count_lbl_->setText(n == 1 ? QString("%1 Datei").arg(n) : QString("%1 Dateien").arg(n));
    info_lbl_->setText(n == 1 ? QString("%1 Eintrag").arg(n) : QString("%1 Einträge").arg(n));
}

} // namespace wavrel::gui
