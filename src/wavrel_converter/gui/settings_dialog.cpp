// The settings dialog, the only editor of the settings document: opening it, checking the
// thread count and saving the edited blocks.
#include "app.h"

#include "settings_window.h"
#include "wavrel_converter/config.h"
#include "wavrel_converter/error.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>

namespace wavrel::gui {

namespace {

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

std::string text_of(const QComboBox* menu) {
    return to_utf8(menu->currentText());
}

std::string text_of(const QLineEdit* entry) {
    return to_utf8(entry->text());
}

// `settings` with the dialog's values. The three blocks are built anew, so keys the dialog
// does not show are dropped from them, while every other top-level key stays where it is.
// A running conversion holds its own copy of the old audio block and is not affected.
Json with_dialog_values(Json settings, const SettingsWidgets& w, int threads) {
    settings["threads"] = threads;
    settings["appearance_mode"] = text_of(w.appearance);
    settings["check_updates_on_start"] = w.auto_update->isChecked();
    settings["audio"] = {
        {"output_format", text_of(w.fmt)},
        {"encoding_mode", text_of(w.mode)},
        {"bitrate", text_of(w.br)},
        {"vbr_quality", text_of(w.vbr)},
        {"sample_rate", text_of(w.sr)},
        {"channels", text_of(w.ch)},
        {"overwrite_existing", w.ow->isChecked()},
    };
    settings["metadata"] = {
        {"artist", text_of(w.m_artist)},
        {"cover", text_of(w.m_cover)},
        {"auto_track_number", w.auto_track->isChecked()},
        {"auto_album_from_folder", w.auto_album->isChecked()},
    };
    Json paths = Json::object();
    for (const auto& [type, entry] : w.paths) {
        paths[to_utf8(type)] = text_of(entry);
    }
    settings["export_paths"] = std::move(paths);
    return settings;
}

} // namespace

void App::_open_settings() {
    SettingsWindow dialog(*this, *dialogs_);
    dialogs_->run(dialog);
}

void App::_save_s(const SettingsWidgets& widgets, QDialog& dialog) {
    const std::optional<int> threads = parse_thread_count(widgets.threads->text());
    if (!threads) {
        dialogs_->error(&dialog, "Fehler", "Ungültige Zahl");
        return;
    }
    if (*threads < 0) {
        dialogs_->error(&dialog, "Fehler", "Threads >= 0");
        return;
    }
    Json updated = with_dialog_values(settings, widgets, *threads);
    try {
        config::save_settings(updated);
    } catch (const Error& error) {
        // The window keeps the settings it had, so the footer and the next run never show
        // values that are not stored; the edits wait in the open dialog for another try.
        dialogs_->error(&dialog, "Fehler",
                        error.text() +
                            "\n\nDie Einstellungen sind nicht gespeichert. Bitte prüfen, ob der "
                            "Ordner beschreibbar ist, und erneut speichern.");
        return;
    }
    settings = std::move(updated);
    audio_lbl->setText(_audio_summary(settings.at("audio")));
    dialog.accept();
    post(30, [this] { _activate(); });
}

} // namespace wavrel::gui
