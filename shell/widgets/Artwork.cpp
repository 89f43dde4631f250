#include "Artwork.h"

#include <QFontDatabase>

namespace velk::artwork {

QPixmap pixmap(const QString& name) {
    return QPixmap(":/velk/" + name + ".png");
}

QIcon icon(const QString& name) {
    return QIcon(pixmap(name));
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
