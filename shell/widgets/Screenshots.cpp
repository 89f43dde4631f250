// Saves pictures of the main window for the README: the welcome page with a
// highlighted menu entry, and the options page. Run by scripts/screenshots.sh
// under a virtual X server; the program's files go to a temporary folder.
#include "EventLog.h"
#include "ImageButton.h"
#include "MainShell.h"
#include "Startup.h"
#include "ZfMain.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTextStream>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    velk::installBulgarian(app);
    if (argc != 2) {
        QTextStream(stderr) << "usage: velk_screenshots <output folder>\n";
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QTemporaryDir base;
    if (!base.isValid() || !out.exists()) {
        QTextStream(stderr) << "no output or temporary folder\n";
        return 1;
    }
    const std::string folder = base.path().toStdString();

    velk::SystemClock clock;
    velk::MainShell shell(velk::AppPaths::inFolder(folder), clock,
                          velk::SecretBox(folder + "/secret.key"));
    velk::TfMain window(shell);
    window.showError = [](const QString& text) { QTextStream(stderr) << text << "\n"; };
    shell.FormCreate();
    // No timers: the window must not hide itself while the pictures are taken.
    for (QTimer* t : {&shell.tStart, &shell.Timer1, &shell.Timer, &shell.tCheck})
        t->stop();
    window.show();
    shell.LogEvent("Създаден автоматичен архив: /srv/backup/Склад_2026_12_15_1030.zip", 27,
                   velk::colours::Green);
    shell.LogEvent("Успешен трансфер към FTP на архив Склад_2026_12_15_1030.zip", 29,
                   velk::colours::Black);
    shell.LogEvent("Няма нови съобщения", 25, velk::colours::Blue);
    window.ftpStatusLabel()->setText("FTP Connected: No");
    window.sqlStatusLabel()->setText("SQL Connected: No");

    auto settle = [] {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    };
    auto shoot = [&](const QString& name) {
        settle();
        const QString path = out.filePath(name);
        if (!window.grab().save(path)) {
            QTextStream(stderr) << "cannot write " << path << "\n";
            return false;
        }
        QTextStream(stdout) << path << "\n";
        return true;
    };

    // The mouse over the first entry shows its highlighted picture.
    emit window.menuPicture(velk::TfMain::MenuApplications, false)->hovered();
    bool ok = shoot("main-window.png");
    window.restoreMenuPictures();
    emit window.menuPicture(velk::TfMain::MenuOptions, false)->hovered();
    window.showPage(velk::TfMain::OptionsPageIndex);
    ok &= shoot("options-page.png");
    window.openServicePage();
    ok &= shoot("service-page.png");
    return ok ? 0 : 1;
}
