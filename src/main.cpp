#include "wavrel_converter/config.h"
#include "wavrel_converter/error.h"
#include "wavrel_converter/gui/app.h"
#include "wavrel_converter/gui/qt_translations.h"
#include "wavrel_converter/updater.h"

#include <QApplication>
#include <QMessageBox>

#ifdef Q_OS_WIN
#include <windows.h>

// Sharp text on scaled displays: per-monitor awareness where shcore offers it, else the
// older system-wide call. Both are looked up at run time, so an old Windows is no error.
static void make_process_dpi_aware() {
    if (HMODULE shcore = LoadLibraryW(L"shcore.dll")) {
        using SetAwareness = HRESULT(WINAPI*)(int);
        if (auto set =
                reinterpret_cast<SetAwareness>(GetProcAddress(shcore, "SetProcessDpiAwareness"))) {
            set(2);
            return;
        }
    }
    if (HMODULE user32 = LoadLibraryW(L"user32.dll")) {
        using SetAware = BOOL(WINAPI*)();
        if (auto set = reinterpret_cast<SetAware>(GetProcAddress(user32, "SetProcessDPIAware"))) {
            set();
        }
    }
}
#endif

int main(int argc, char* argv[]) {
#ifdef Q_OS_WIN
    make_process_dpi_aware();
#endif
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
