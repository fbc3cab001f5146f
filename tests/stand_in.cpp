// Not a test: a program that stands in for another one in the tests (an ffmpeg that offers
// other encoders, a program that is running while an update replaces it). Copied under the
// name it stands in for, it adds a line to "<name>.calls" beside itself for each start,
// prints what "<name>.answer" beside itself holds, with "--load <library>" loads that library
// and keeps it, and with the argument "--wait" waits until it is ended.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QThread>

#include <cstdio>

int main(int argc, char* argv[]) {
    const QCoreApplication application(argc, argv);
    const QFileInfo self(QCoreApplication::applicationFilePath());
    const QString beside = QDir(self.path()).filePath(self.completeBaseName());

    QFile calls(beside + ".calls");
    if (calls.open(QIODevice::Append)) {
        calls.write("x\n");
        calls.close();
    }
    QFile answer(beside + ".answer");
    if (answer.open(QIODevice::ReadOnly)) {
        const QByteArray text = answer.readAll();
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    }
    const QStringList arguments = QCoreApplication::arguments();
    QLibrary library;
    if (const qsizetype load = arguments.indexOf("--load"); load > 0) {
        library.setFileName(arguments.value(load + 1));
        if (!library.load()) {
            return 2;
        }
    }
    if (arguments.contains("--wait")) {
        QThread::sleep(3600);
    }
    return 0;
}
