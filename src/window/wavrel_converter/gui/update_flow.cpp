/*
 * Runs the release check and the installation on worker threads and hands their results to the
 * owner as signals. Both take the same path: the thread calls the service, and `deliver` posts the
 * signal unless the flow was stopped. Stopping is final, since `stopped_` is never reset.
 */
#include "update_flow.h"

#include "post.h"
#include "wavrel_converter/storage/config.h"
#include "wavrel_converter/update/updater.h"

namespace wavrel::gui {

UpdateService make_update_service() {
    return {
        [](std::stop_token stop) { return updater::find_newer_release(stop); },
        [](const Json& release, const std::function<void(int, const QString&)>& progress,
           std::stop_token stop) {
            return updater::download_and_install_update(release, progress, stop);
        },
        config::program_directory(),
    };
}

UpdateFlow::UpdateFlow(UpdateService service, QObject* parent)
    : QObject(parent), service_(std::move(service)),
      can_install_(updater::can_update_installation(service_.installation_folder)) {}

UpdateFlow::~UpdateFlow() {
    stop();
}

void UpdateFlow::deliver(std::function<void()> emit_signal) {
    post_if(
        this, [this] { return !stopped_; }, std::move(emit_signal));
}

void UpdateFlow::check() {
    // Assigning a new jthread asks a check still running to stop and waits for it, so a second
    // call can block the caller.
    check_thread_ = std::jthread([this](std::stop_token stop) {
        try {
            const std::optional<Json> release = service_.check(stop);
            deliver([this, release] {
                if (release) {
                    emit release_found(*release);
                } else {
                    emit up_to_date();
                }
            });
        } catch (const std::exception& error) {
            const QString reason = QString::fromUtf8(error.what());
            deliver([this, reason] { emit check_failed(reason); });
        }
    });
}

void UpdateFlow::install(const Json& release) {
    const auto report = [this](int percent, const QString& message) {
        deliver([this, percent, message] { emit install_progress(percent, message); });
    };
    // `release` and `report` are captured by value because install() returns while the thread
    // still uses them.
    install_thread_ = std::jthread([this, release, report](std::stop_token stop) {
        const bool ok = service_.install(release, report, stop);
        deliver([this, ok] { emit installed(ok); });
    });
}

// Both threads are asked to stop before either is joined, so they wind down side by side. The
// joinable() tests cover a thread never started and the destructor's repeated call.
void UpdateFlow::stop() {
    stopped_ = true;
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
