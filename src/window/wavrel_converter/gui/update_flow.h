#pragma once

#include "wavrel_converter/common/json.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <stop_token>
#include <thread>

namespace wavrel::gui {

// How the program reaches the update server: the release check and the installation of
// the updater module. Tests put scripted stand-ins in their place.
struct UpdateService {
    // The newer release, or nothing when the program is up to date; throws an exception
    // with a German reason when the check fails.
    std::function<std::optional<Json>(std::stop_token)> check;
    std::function<bool(const Json&, const std::function<void(int, const QString&)>&,
                       std::stop_token)>
        install;
    // The folder an installation writes into: the program directory.
    QString installation_folder;
};
UpdateService make_update_service();

// The release check and the installation, each on a thread of its own. Every answer
// arrives as a signal on the thread that owns the flow, in the order the work made it.
// Its owner calls stop() at shutdown; the destructor does too.
class UpdateFlow : public QObject {
    Q_OBJECT

public:
    explicit UpdateFlow(UpdateService service, QObject* parent = nullptr);
    ~UpdateFlow() override;

    // False when the program lies in a folder it cannot write, so that no update can be
    // installed; the package manager updates such an installation.
    bool can_install() const { return can_install_; }
    // Asks the server for a newer release: release_found, up_to_date or check_failed.
    void check();
    // Downloads and installs `release`: install_progress any number of times, then
    // installed.
    void install(const Json& release);
    // Cuts a check or a download short and waits for both threads. An installation that
    // is already replacing the program's files runs to its end first. No signal follows.
    void stop();

signals:
    void up_to_date();
    void release_found(const wavrel::Json& release);
    // `reason` is German, as the check gave it.
    void check_failed(const QString& reason);
    void install_progress(int percent, const QString& message);
    void installed(bool ok);

private:
    // Emits through `emit_signal` on the owner's thread unless the flow was stopped.
    void deliver(std::function<void()> emit_signal);

    UpdateService service_;
    bool can_install_;
    bool stopped_ = false;
    std::jthread check_thread_;
    std::jthread install_thread_;
};

} // namespace wavrel::gui
