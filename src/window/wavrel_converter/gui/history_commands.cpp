// The history of the runs, opened from the header's " Verlauf".
#include "app.h"

#include "history_dialog.h"

namespace wavrel::gui {

void App::_open_history() {
    HistoryDialog dialog(this, *dialogs_);
    dialogs_->run(dialog);
    post(30, [this] { _activate(); });
}

} // namespace wavrel::gui
