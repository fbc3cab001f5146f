#include "wavrel_converter/common/error.h"
#include "wavrel_converter/gui/app.h"
#include "wavrel_converter/gui/qt_translations.h"
#include "wavrel_converter/platform/window_system.h"
#include "wavrel_converter/storage/config.h"
#include "wavrel_converter/update/updater.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char* argv[]) {
    wavrel::platform::prepare_window_process();
    QApplication app(argc, argv);
    wavrel::gui::install_qt_translations();
    try {
        wavrel::config::initialize();
    } catch (const wavrel::Error& error) {
        // Without its configuration folder the program could keep no settings or history.
        QMessageBox::critical(nullptr, "wavrel Converter", error.text());
        return 1;
    }
    try {
        wavrel::updater::recover_interrupted_update();
    } catch (const wavrel::Error& error) {
        // The program may still start; the user should know that its folder needs a look.
        QMessageBox::warning(nullptr, "wavrel Converter", error.text());
    }
    wavrel::gui::App window;
    window.show();
    return app.exec();
}
