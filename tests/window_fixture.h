#pragma once

#include "scripted_dialogs.h"
#include "test_support.h"
#include "wavrel_converter/gui/app.h"

#include <QtGlobal>
#include <memory>
#include <stop_token>

namespace wavrel::test {

// A main window whose questions a test answers through `dialogs`.
struct Window {
    ScriptedDialogs* dialogs;
    std::unique_ptr<gui::App> app;
};

inline Window make_window(gui::UpdateService updates = gui::make_update_service(),
                          gui::BatchFunction batch = converter::run_batch_conversion) {
    auto dialogs = std::make_unique<ScriptedDialogs>();
    ScriptedDialogs* script = dialogs.get();
    return {script,
            std::make_unique<gui::App>(std::move(dialogs), std::move(updates), std::move(batch))};
}

// The window's widget (or other part) of that object name; a test without it cannot go on.
template <typename Widget> Widget* widget(const QObject& window, const QString& name) {
    auto* found = window.findChild<Widget*>(name);
    if (!found) {
        qFatal("the window has no part named %s", qPrintable(name));
    }
    return found;
}

// The rows of the window's file list.
inline gui::FileListModel* rows(const QObject& window) {
    return widget<gui::FileListModel>(window, "rows");
}

// A batch that converts nothing and ends only when its run is stopped: a window built with
// it stays in a run for as long as a test needs.
inline void batch_until_stopped(const converter::BatchRequest&, const converter::ProgressCallback&,
                                const converter::CompletionCallback&, std::stop_token stop,
                                const converter::DurationsCallback&) {
    test::wait_until_stopped(stop);
}

// Starts a run of the window's controller, as " Konvertieren" does after its dialogs.
inline void start_run(const QObject& window, const converter::BatchRequest& request = {}) {
    auto* run = window.findChild<gui::ConversionRun*>();
    if (!run) {
        qFatal("the window has no conversion run");
    }
    run->start(request);
}

} // namespace wavrel::test
