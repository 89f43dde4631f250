/*
 * Startup helpers. They pick the offscreen platform when no display exists, switch the locale and
 * Qt's own texts to Bulgarian, tell whether the platform is invisible, and build the start line.
 */
#include "Startup.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace velk {

void chooseOffscreenWithoutDisplay() {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

bool installBulgarian(QApplication& app) {
    const QLocale bulgarian(QLocale::Bulgarian, QLocale::Bulgaria);
    QLocale::setDefault(bulgarian);
    auto* translator = new QTranslator(&app);
    // On failure the translator is deleted at once. On success it lives on as the application's
    // child.
    if (!translator->load(bulgarian, "qtbase", "_",
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QApplication::installTranslator(translator);
}

bool isHeadless() {
    const QString platform = QGuiApplication::platformName();
    // Any other platform name counts as visible, including ones with no screen attached.
    return platform == "offscreen" || platform == "minimal";
}

QString startLine(const QString& baseFolder, const QString& keyFile) {
    return QString("основна папка %1; ключ на защитените стойности: %2").arg(baseFolder, keyFile);
}

} // namespace velk
