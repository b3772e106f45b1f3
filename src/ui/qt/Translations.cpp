/*
 * Tries the translations folder beside the program first and Qt's own second, and installs the
 * first German set that loads. It needs an existing QCoreApplication, which becomes the
 * translator's owner.
 */
#include "ui/qt/Translations.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QTranslator>

namespace kelvaro::ui {

bool InstallGermanTranslations(const std::string& exeDir) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    QStringList folders;
    // The name is appended as it is, so exeDir must end in a separator: "/opt/app/" gives
    // "/opt/app/translations".
    if (!exeDir.empty()) folders << QFile::decodeName(exeDir.c_str()) + QStringLiteral("translations");
    folders << QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const QString& folder : folders) {
        // Owned by the application, so it lives as long as the texts it translates.
        auto* translator = new QTranslator(app);
        if (translator->load(QStringLiteral("qtbase_de"), folder)) {
            QCoreApplication::installTranslator(translator);
            return true;
        }
        delete translator;
    }
    return false;
}

}  // namespace kelvaro::ui
