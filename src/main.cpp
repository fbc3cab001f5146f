#include "wavrel_converter/config.h"
#include "wavrel_converter/error.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    try {
        wavrel::config::initialize();
    } catch (const wavrel::Error& error) {
        // Without its configuration folder the program could keep no settings or history.
        QMessageBox::critical(nullptr, "wavrel Converter", error.text());
        return 1;
    }
    QMainWindow window;
    window.setWindowTitle("wavrel Converter");
    window.resize(900, 700);
    window.show();
    return app.exec();
}
