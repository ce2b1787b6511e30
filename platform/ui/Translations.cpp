/*
 * Loads Qt's qtbase catalogue for Argentine Spanish and installs it, which needs the application
 * object to exist first.
 */
#include "platform/ui/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace qx {

bool LoadQtTranslations()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    static QTranslator* installed = nullptr;
    if (installed) return true;
    // Owned by the application: it lives as long as the texts it translates.
    auto* translator = new QTranslator(app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // When no file matches es_AR exactly, QTranslator tries shorter names such as qtbase_es.
    if (!translator->load(QLocale(QLocale::Spanish, QLocale::Argentina), QStringLiteral("qtbase"), QStringLiteral("_"),
                          folder)) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    // Set only after success, so a failed call can be repeated.
    installed = translator;
    return true;
}

}  // namespace qx
