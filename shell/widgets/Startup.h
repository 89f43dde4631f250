#pragma once

#include <QString>

class QApplication;

namespace velk {

// Before the application object exists: without DISPLAY and WAYLAND_DISPLAY (an unattended
// server) and without a platform chosen by the caller, Qt's offscreen platform is used, so the
// program runs on instead of aborting for want of a display.
void chooseOffscreenWithoutDisplay();

// The program in Bulgarian: Bulgarian as the default locale (dates, numbers, the calendar) and
// Qt's own texts (standard buttons, file dialogs) from qtbase_bg. False when Qt's translations
// are not installed; the program then runs with Qt's English texts.
bool installBulgarian(QApplication& app);

// Whether nobody can see the window: Qt's offscreen or minimal platform.
bool isHeadless();

// The line printed at start (after the program's name): where the program keeps its files and
// its key.
QString startLine(const QString& baseFolder, const QString& keyFile);

} // namespace velk
