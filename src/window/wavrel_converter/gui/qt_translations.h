#pragma once

namespace wavrel::gui {

// Installs Qt's German translations (qtbase_de), so that the toolkit's own dialogs and
// buttons speak German like the rest of the program, whatever the system's language. They
// are looked for in the folder "translations" beside the executable, where a packaged
// program keeps them, then in Qt's translations folder. Needs the QApplication; without
// either file the toolkit's texts stay English and nothing else changes.
void install_qt_translations();

} // namespace wavrel::gui
