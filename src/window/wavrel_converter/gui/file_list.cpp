// Choosing the recordings: single files or a folder tree, picked or dropped onto the window,
// shown as a numbered list from which rows can be removed again.
#include "app.h"

#include "wavrel_converter/common/error.h"
#include "wavrel_converter/run/file_scan.h"
#include "wavrel_converter/run/recording_parts.h"
#include "widgets.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QSet>
#include <QUrl>

namespace wavrel::gui {

namespace {

// Enough to see what went wrong; the message box must fit on the screen.
constexpr qsizetype LISTED_PROBLEMS = 10;

constexpr const char* LAST_PICK_DIR = "last_pick_dir";

} // namespace

void App::_pick_files() {
    const QStringList paths =
        dialogs_->open_files(this, {"WAV (*.wav)", "Alle (*.*)"}, _pick_start());
    if (!paths.isEmpty()) {
        _take_files(paths);
        _remember_pick_dir(QFileInfo(paths.first()).absolutePath());
    }
    post(30, [this] { _activate(); });
}

void App::_pick_folder() {
    const QString folder =
        dialogs_->open_folder(this, "Ordner mit Aufnahmen wählen", _pick_start());
    if (!folder.isEmpty()) {
        _take_folder(folder);
        // The folder it lies in: next week's recordings are usually a sibling of it.
        _remember_pick_dir(QFileInfo(folder).absolutePath());
    }
    post(30, [this] { _activate(); });
}

// Files add to the list (a week's recordings come from more than one place); a file that
// is listed already is not listed twice. The list of a folder pick keeps mirroring its
// sub-folders; the added files land at the top of the export folder.
void App::_take_files(const QStringList& paths) {
    QSet<QString> listed;
    for (const converter::FileEntry& entry : recording_parts::split_parts(file_entries_)) {
        listed.insert(QFileInfo(entry.full_path).absoluteFilePath());
    }
    QList<converter::FileEntry> added;
    for (const converter::FileEntry& entry : file_scan::entries_for_files(paths)) {
        const QString path = QFileInfo(entry.full_path).absoluteFilePath();
        if (!listed.contains(path)) {
            listed.insert(path);
            added << entry;
        }
    }
    if (added.isEmpty()) {
        _set_status("Die gewählten Dateien stehen schon in der Liste; sie bleibt unverändert.",
                    &config::Palette::warn);
        return;
    }
    if (file_entries_.isEmpty()) {
        base_folder_.reset();
        skipped_system_files_ = 0;
    }
    file_entries_ << added;
    _refresh_list();
}

// A folder stands for one recording session: it replaces the list, unless it holds no WAV
// file, which would leave the user with an empty list and no word why.
void App::_take_folder(const QString& folder) {
    const file_scan::FolderScan scan = file_scan::find_wav_files(folder);
    if (scan.files.isEmpty()) {
        // A card whose only recordings lie in its trash would otherwise look empty.
        const QString skipped =
            scan.skipped_system_files > 0
                ? QString(" (%1)").arg(file_scan::skipped_text(scan.skipped_system_files))
                : QString();
        _set_status(QString("Im Ordner „%1“ liegen keine WAV-Dateien%2; die Liste bleibt "
                            "unverändert.")
                        .arg(QDir::toNativeSeparators(folder), skipped),
                    &config::Palette::warn);
    } else {
        base_folder_ = folder;
        file_entries_ = scan.files;
        skipped_system_files_ = scan.skipped_system_files;
        _refresh_list();
    }
    _warn_not_listed(scan.problems);
}

QString App::_pick_start() const {
    return json_text(settings_, LAST_PICK_DIR, QString());
}

// A pick that worked stays in the list even when the folder cannot be stored; the status
// line says so, and the pickers then open where they did before. Only this key is saved:
// what other programs saved since the window started stays.
void App::_remember_pick_dir(const QString& folder) {
    if (folder == _pick_start()) {
        return;
    }
    QString notice;
    Json saved;
    try {
        saved = config::save_settings({{LAST_PICK_DIR, to_utf8(folder)}}, &notice);
    } catch (const Error& error) {
        _set_status("Zuletzt benutzter Ordner nicht gespeichert: " + error.text(),
                    &config::Palette::error);
        return;
    }
    _take_saved_settings(std::move(saved), notice);
}

void App::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls() && !is_converting() && !run_requested_) {
        event->acceptProposedAction();
    }
}

void App::dropEvent(QDropEvent* event) {
    if (!event->mimeData()->hasUrls() || is_converting() || run_requested_) {
        return;
    }
    event->acceptProposedAction();
    _take_dropped(event->mimeData()->urls());
}

// A drop does what the pick buttons do: one folder alone is a folder pick, files alone are a
// pick of single files (only the WAV files among them). Several folders, or folders with
// files, have no folder pick to stand for: their recordings would lose the folder they lie
// in and names could clash in the export folder, so the list stays as it is and the status
// line says what to drop instead.
void App::_take_dropped(const QList<QUrl>& urls) {
    QStringList folders;
    QStringList wav_files;
    int ignored = 0;
    for (const QUrl& url : urls) {
        const QFileInfo info(url.toLocalFile());
        if (!url.isLocalFile()) {
            ++ignored;
        } else if (info.isDir()) {
            folders << info.absoluteFilePath();
        } else if (file_scan::is_wav_name(info.fileName())) {
            wav_files << info.absoluteFilePath();
        } else {
            ++ignored;
        }
    }
    if (folders.size() > 1 || (!folders.isEmpty() && !wav_files.isEmpty())) {
        _set_status("Bitte einen einzelnen Ordner oder nur Dateien ablegen; die Liste bleibt "
                    "unverändert.",
                    &config::Palette::error);
        return;
    }
    if (folders.size() == 1) {
        _take_folder(folders.first());
        _remember_pick_dir(QFileInfo(folders.first()).absolutePath());
    } else if (!wav_files.isEmpty()) {
        _take_files(wav_files);
        _remember_pick_dir(QFileInfo(wav_files.first()).absolutePath());
    }
    // Said after the list was taken, which would otherwise replace it.
    const QString ignored_text =
        ignored == 1 ? QString("1 Datei ignoriert (keine WAV-Datei)")
                     : QString("%1 Dateien ignoriert (keine WAV-Dateien)").arg(ignored);
    if (folders.isEmpty() && wav_files.isEmpty()) {
        _set_status(ignored_text + "; die Liste bleibt unverändert.", &config::Palette::warn);
    } else if (ignored > 0) {
        _set_status(ignored_text, &config::Palette::warn);
    }
    _activate();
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

// The parts of a recording are one row: files added to the list may continue or be continued
// by files listed already, so the list is joined anew from single files.
void App::_refresh_list() {
    file_entries_ = recording_parts::split_parts(file_entries_);
    file_scan::sort_entries(file_entries_);
    file_entries_ = recording_parts::join_parts(std::move(file_entries_));
    _show_entries();
}

void App::_show_entries() {
    rows_->reset(file_entries_);
    // The last run's count belongs to another list.
    set_total_progress(0.0);
    prog_lbl_->clear();
    _clear_outcome();
    _show_count();
}

void App::_remove_selected() {
    if (is_converting()) {
        return;
    }
    QList<int> selected;
    for (const QModelIndex& index : scroll_->selectionModel()->selectedRows()) {
        selected << index.row();
    }
    // From the bottom up, so the rows still to go keep their numbers.
    std::sort(selected.begin(), selected.end(), std::greater<>());
    for (const int row : selected) {
        file_entries_.removeAt(row);
        rows_->remove(row);
    }
    _show_count();
}

void App::_show_count() {
    const qsizetype n = file_entries_.size();
    QString count = n == 1 ? QString("%1 Datei").arg(n) : QString("%1 Dateien").arg(n);
    const qsizetype unreadable = rows_->unreadable_count();
    if (unreadable > 0) {
        count += unreadable == 1 ? QString(", 1 Datei nicht lesbar")
                                 : QString(", %1 Dateien nicht lesbar").arg(unreadable);
    }
    // Told beside the count, not in a box: leaving them out is what the user wants.
    if (skipped_system_files_ > 0) {
        count += ", " + file_scan::skipped_text(skipped_system_files_);
    }
    count_lbl_->setText(count);
    set_text_color(count_lbl_, unreadable > 0 ? &config::Palette::error : &config::Palette::muted);
    info_lbl_->setText(n == 1 ? QString("%1 Eintrag").arg(n) : QString("%1 Einträge").arg(n));
    empty_hint_->setVisible(n == 0);
    conv_btn_->setEnabled(n > 0 && !is_converting());
}

} // namespace wavrel::gui
