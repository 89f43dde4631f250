#include "Artwork.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace velk::artwork {

QPixmap pixmap(const QString& name) {
    // On a high-density screen the picture drawn at twice the size, shown at the same size.
    if (qGuiApp && qGuiApp->devicePixelRatio() > 1.0) {
        QPixmap sharp(":/velk/" + name + "@2x.png");
        if (!sharp.isNull()) {
            sharp.setDevicePixelRatio(2.0);
            return sharp;
        }
    }
    return QPixmap(":/velk/" + name + ".png");
}

QIcon icon(const QString& name) {
    QIcon icon;
    icon.addFile(":/velk/" + name + ".png");
    icon.addFile(":/velk/" + name + "@2x.png");
    return icon;
}

namespace {

QFont firstInstalled(const QStringList& families, int pixelSize) {
    QFont font;
    for (const QString& family : families) {
        if (QFontDatabase::hasFamily(family)) {
            font.setFamily(family);
            break;
        }
    }
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace

QFont uiFont(int pixelSize) {
    if (QFontDatabase::hasFamily("Tahoma"))
        return firstInstalled({"Tahoma"}, pixelSize);
    // The condensed DejaVu face is the nearest to Tahoma in width, so the
    // texts fit the places they were designed for.
    QFont font = firstInstalled({"DejaVu Sans", "Sans Serif"}, pixelSize);
    font.setStretch(QFont::Condensed);
    return font;
}

QFont labelFont(int pixelSize) {
    QFont font = firstInstalled({"Arial", "Liberation Sans", "DejaVu Sans"}, pixelSize);
    // Set explicitly, so the condensed width of the window's font is not inherited.
    font.setStretch(QFont::Unstretched);
    return font;
}

QFont consoleFont(int pixelSize) {
    QFont font = firstInstalled({"Lucida Console", "DejaVu Sans Mono", "Monospace"}, pixelSize);
    font.setStyleHint(QFont::Monospace);
    font.setStretch(QFont::Unstretched);
    return font;
}

} // namespace velk::artwork
