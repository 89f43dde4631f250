#pragma once

#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace velk::artwork {

// A picture of the main window's artwork by its file name without ".png"
// ("background", "menu-options-hot", "tool-new", "save", ...).
QPixmap pixmap(const QString& name);
QIcon icon(const QString& name);

// Fonts of the window: the designed face where it is installed, else the
// nearest one found on Linux desktops.
QFont uiFont(int pixelSize);      // Tahoma
QFont labelFont(int pixelSize);   // Arial
QFont consoleFont(int pixelSize); // Lucida Console

} // namespace velk::artwork
