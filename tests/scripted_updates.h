#pragma once

#include "wavrel_converter/common/error.h"
#include "wavrel_converter/gui/update_flow.h"

#include <QDir>
#include <QList>
#include <QSemaphore>
#include <atomic>
#include <optional>
#include <utility>

namespace wavrel::test {

// A progress report of an installation: percent and message.
using Report = std::pair<int, QString>;

// A server that answers `release` and an installation that makes `reports`, then answers
// `ok`. Each call is recorded.
struct FakeServer {
    std::optional<Json> release;
    // When set, the check fails with this reason.
    std::optional<QString> failure;
    QList<Report> reports;
    bool ok = true;
    std::atomic<int> checks{0};
    std::atomic<int> installs{0};
    QSemaphore check_may_answer{1000};
    // A folder the program could write into, unless a test names another.
    QString installation_folder = QDir::tempPath();

    gui::UpdateService service() {
        return {
            [this](std::stop_token) {
                ++checks;
                check_may_answer.acquire();
                if (failure) {
                    throw Error(*failure);
                }
                return release;
            },
            [this](const Json&, const std::function<void(int, const QString&)>& progress,
                   std::stop_token) {
                ++installs;
                for (const Report& report : reports) {
                    progress(report.first, report.second);
                }
                return ok;
            },
            installation_folder,
        };
    }
};

} // namespace wavrel::test
