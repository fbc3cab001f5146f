#pragma once

#include "scripted_dialogs.h"
#include "wavrel_converter/gui/app.h"

#include <QtGlobal>
#include <memory>

namespace wavrel::test {

// A main window whose questions a test answers through `dialogs`.
struct Window {
    ScriptedDialogs* dialogs;
    std::unique_ptr<gui::App> app;
};

inline Window make_window(gui::UpdateService updates = gui::make_update_service()) {
    auto dialogs = std::make_unique<ScriptedDialogs>();
    ScriptedDialogs* script = dialogs.get();
    return {script, std::make_unique<gui::App>(std::move(dialogs), std::move(updates))};
}

// The window's widget of that object name; a test without it cannot go on.
template <typename Widget> Widget* widget(const QWidget& window, const QString& name) {
    auto* found = window.findChild<Widget*>(name);
    if (!found) {
        qFatal("the window has no widget named %s", qPrintable(name));
    }
    return found;
}

} // namespace wavrel::test
