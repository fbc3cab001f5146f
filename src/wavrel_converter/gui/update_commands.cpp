// The header's update button: the release check, the question, the download and the
// installation, with their progress in the status line and the overall bar.
#include "app.h"

#include "wavrel_converter/config.h"
#include "wavrel_converter/updater.h"

#include <QLabel>
#include <QPushButton>

namespace wavrel::gui {

namespace {

using config::Palette;

// How long after start the check by itself begins: the window is shown first.
constexpr int START_CHECK_DELAY_MS = 1000;

} // namespace

UpdateService make_update_service() {
    return {
        [](std::stop_token stop) { return updater::find_newer_release(stop); },
        [](const Json& release, const std::function<void(int, const QString&)>& progress,
           std::stop_token stop) {
            return updater::download_and_install_update(release, progress, stop);
        },
    };
}

void App::_check_updates_on_start() {
    if (json_bool(settings, "check_updates_on_start", true)) {
        post(START_CHECK_DELAY_MS, [this] {
            if (update_btn->isEnabled()) {
                _start_check(true);
            }
        });
    }
}

void App::_check_updates() {
    _start_check(false);
}

void App::_start_check(bool quiet) {
    quiet_check_ = quiet;
    update_btn->setEnabled(false);
    update_btn->setText(" Prüfe...");
    if (!quiet) {
        _set_status("Suche Updates...", &Palette::warn);
    }
    update_lbl->clear();
    check_thread_ = std::jthread([this](std::stop_token stop) {
        try {
            const std::optional<Json> release = updates_.check(stop);
            post(0, [this, release] { _upd_done(release); });
        } catch (const std::exception& error) {
            const QString reason = QString::fromUtf8(error.what());
            post(0, [this, reason] { _upd_failed(reason); });
        }
    });
}

// A check that could not ask the server is no news: it must never read as "up to date".
// Only a check asked for says so; the quiet one at start-up waits for the next.
void App::_upd_failed(const QString& reason) {
    if (closing_) {
        return;
    }
    update_btn->setEnabled(true);
    update_btn->setText(" Update prüfen");
    if (!quiet_check_) {
        const QString message = "Update-Prüfung fehlgeschlagen: " + reason;
        update_lbl->setText(message);
        update_lbl->setToolTip(message);
        _set_status(message, &Palette::error);
    }
}

void App::_upd_done(const std::optional<Json>& rel) {
    if (closing_) {
        return; // the answer of a check cut short by closing
    }
    update_btn->setEnabled(true);
    update_btn->setText(" Update prüfen");
    if (!rel) {
        if (!quiet_check_) {
            _set_status("Neueste Version", &Palette::success);
        }
        return;
    }
    const QString tag = updater::display_tag(json_text(*rel, "tag_name", QString()));
    if (dialogs_->question(this, "Update",
                           QString("Version %1 verfügbar.\nJetzt installieren?").arg(tag))) {
        _do_update(*rel);
    }
    post(30, [this] { _activate(); });
}

void App::_do_update(const Json& rel) {
    update_btn->setEnabled(false);
    update_btn->setText(" Lädt...");
    const auto report = [this](int percent, const QString& message) {
        post(0, [this, message] { _set_status(message, &Palette::warn); });
        post(0, [this, percent] { set_total_progress(percent / 100.0); });
    };
    install_thread_ = std::jthread([this, rel, report](std::stop_token stop) {
        const bool ok = updates_.install(rel, report, stop);
        post(0, [this, ok] { _upd_fin(ok); });
    });
}

void App::_upd_fin(bool ok) {
    if (closing_) {
        return;
    }
    update_btn->setEnabled(true);
    update_btn->setText(" Update prüfen");
    if (ok) {
        dialogs_->information(this, "Update", "Bitte neu starten.");
    } else {
        _set_status("Update fehlgeschlagen", &Palette::error);
    }
    post(30, [this] { _activate(); });
}

void App::_stop_updates() {
    check_thread_.request_stop();
    install_thread_.request_stop();
    if (check_thread_.joinable()) {
        check_thread_.join();
    }
    if (install_thread_.joinable()) {
        install_thread_.join();
    }
}

} // namespace wavrel::gui
