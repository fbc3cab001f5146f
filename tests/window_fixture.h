#pragma once

#include "scripted_dialogs.h"
#include "wavrel_converter/gui/app.h"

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

} // namespace wavrel::test
