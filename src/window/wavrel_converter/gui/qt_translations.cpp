/*
 * Tries two folders in order and installs the first German qtbase catalogue that loads.
 */
#include "qt_translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace wavrel::gui {

void install_qt_translations() {
    const QStringList folders{
        QDir(QCoreApplication::applicationDirPath()).filePath("translations"),
        QLibraryInfo::path(QLibraryInfo::TranslationsPath),
    };
    // Owned by the application, which keeps using it until it is destroyed.
    auto* translator = new QTranslator(QCoreApplication::instance());
    for (const QString& folder : folders) {
        // The lookup also tries shorter names, so qtbase_de.qm is found for de_DE.
        if (translator->load(QLocale(QLocale::German, QLocale::Germany), "qtbase", "_", folder)) {
            QCoreApplication::installTranslator(translator);
            return;
        }
    }
    // Reached only when neither folder gave a loadable file, so the translator was never
    // installed.
    delete translator;
}

} // namespace wavrel::gui
