// The header's update button: the release check, the question, the download and the
// installation, with their progress in the status line and the overall bar. The work
// itself is the UpdateFlow's; the window shows what it reports.
#include "app.h"

#include "update_flow.h"
#include "wavrel_converter/storage/config.h"
#include "wavrel_converter/update/updater.h"

#include <QLabel>
#include <QPushButton>

namespace wavrel::gui {

namespace {

using config::Palette;

// How long after start the check by itself begins: the window is shown first.
constexpr int START_CHECK_DELAY_MS = 1000;

} // namespace

void App::_connect_updates() {
    connect(updates_, &UpdateFlow::up_to_date, this, [this] { _upd_done(std::nullopt); });
    connect(updates_, &UpdateFlow::release_found, this,
            [this](const Json& release) { _upd_done(release); });
    connect(updates_, &UpdateFlow::check_failed, this, &App::_upd_failed);
    connect(updates_, &UpdateFlow::install_progress, this,
            [this](int percent, const QString& message) {
                _set_status(message, &Palette::warn);
                set_total_progress(percent / 100.0);
            });
    connect(updates_, &UpdateFlow::installed, this, &App::_upd_fin);
    if (!updates_->can_install()) {
        update_btn_->setToolTip(updater::PACKAGE_MANAGED_TEXT);
    }
}

// An installation the program cannot update itself has nothing to look for at start.
void App::_check_updates_on_start() {
    if (updates_->can_install() && json_bool(settings_, "check_updates_on_start", true)) {
        post(START_CHECK_DELAY_MS, [this] {
            if (update_btn_->isEnabled()) {
                _start_check(true);
            }
        });
    }
}

void App::_check_updates() {
    if (!updates_->can_install()) {
        // Offering a release that cannot be installed would only end in a failure.
        _set_status(updater::PACKAGE_MANAGED_TEXT, &Palette::warn);
        return;
    }
    _start_check(false);
}

void App::_start_check(bool quiet) {
    quiet_check_ = quiet;
    update_btn_->setEnabled(false);
    update_btn_->setText(" Prüfe …");
    if (!quiet) {
        _set_status("Suche Updates …", &Palette::warn);
    }
    update_lbl_->clear();
    updates_->check();
}

// A check that could not ask the server is no news: it must never read as "up to date".
// Only a check asked for says so; the quiet one at start-up waits for the next.
void App::_upd_failed(const QString& reason) {
    update_btn_->setEnabled(true);
    update_btn_->setText(" Update prüfen");
    if (!quiet_check_) {
        const QString message = "Update-Prüfung fehlgeschlagen: " + reason;
        update_lbl_->setText(message);
        update_lbl_->setToolTip(message);
        _set_status(message, &Palette::error);
    }
}

void App::_upd_done(const std::optional<Json>& rel) {
    update_btn_->setEnabled(true);
    update_btn_->setText(" Update prüfen");
    if (!rel) {
        if (!quiet_check_) {
            _set_status("Neueste Version", &Palette::success);
        }
        return;
    }
    const QString tag = updater::display_tag(json_text(*rel, "tag_name", QString()));
    if (dialogs_->question(this, "Update",
                           QString("Version %1 verfügbar.\nJetzt installieren?").arg(tag),
                           DefaultAnswer::yes)) {
        _do_update(*rel);
    }
    post(30, [this] { _activate(); });
}

void App::_do_update(const Json& rel) {
    update_btn_->setEnabled(false);
    update_btn_->setText(" Lädt …");
    updates_->install(rel);
}

void App::_upd_fin(bool ok) {
    update_btn_->setEnabled(true);
    update_btn_->setText(" Update prüfen");
    if (ok) {
        dialogs_->information(this, "Update", "Bitte neu starten.");
    } else {
        _set_status("Update fehlgeschlagen", &Palette::error);
    }
    post(30, [this] { _activate(); });
}

void App::_stop_updates() {
    updates_->stop();
}

} // namespace wavrel::gui
