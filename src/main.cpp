#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle("wavrel Converter");
    window.resize(900, 700);
    window.show();
    return app.exec();
}
