// Saves the README's pictures of the whole program: the update page of an application with
// a found package, the alert pop-up, the backup page during a run, with each task's status and
// after a failed run. Run by scripts/screenshots.sh
// under a virtual X server; the program's files go to a temporary folder and no server is asked.
#include "Application.h"
#include "BackupPage.h"
#include "IniFile.h"
#include "Startup.h"
#include "UpdatePage.h"
#include "ZfAlert.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

// Finds nothing, and start and terminate always report failure, so the application run here never
// touches a real process.
class NoProcesses : public velk::ProcessControl {
public:
    std::optional<velk::ProcessId> find(const std::string&, velk::ProcessId) override { return {}; }
    bool start(const std::string&) override { return false; }
    bool terminate(velk::ProcessId) override { return false; }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    velk::installBulgarian(app);
    // Exactly one argument is taken. A wrong count exits with 2, and a missing output or temporary
    // folder exits with 1.
    if (argc != 2) {
        QTextStream(stderr) << "usage: velk_update_screenshots <output folder>\n";
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // The temporary folder and everything the application writes into it are removed when main
    // returns.
    QTemporaryDir base;
    if (!base.isValid() || !out.exists()) {
        QTextStream(stderr) << "no output or temporary folder\n";
        return 1;
    }
    const std::string folder = base.path().toStdString();
    // The application description is written before the Application is constructed and started.
    const std::string file = folder + "/Apps/ABC_01122026.aps";
    QDir(base.path()).mkpath("Apps");
    velk::writeFileAtomically(file, "[UN]\nUN_CODE = ABC\nUN_NAME = Склад\n"
                                    "DB_PATH = localhost:/srv/store/store.fdb\n"
                                    "EXE_DIR = /opt/store\nWEB_ARCHIVE_NAME = ABC\n"
                                    "WEB_ARCHIVE_PATH = ABC_dir\nLAST_UPDATE = 01.12.2026\n");

    velk::SystemClock clock;
    NoProcesses processes;
    // The key file lies inside the temporary folder, so no key outside it is used.
    velk::Application application(velk::AppPaths::inFolder(folder), clock,
                                  velk::SecretBox(folder + "/secret.key"), processes);
    auto& window = application.window();
    // Errors are written to standard error, so a run under the virtual display leaves a trace.
    window.showError = [](const QString& text) { QTextStream(stderr) << text << "\n"; };
    application.start();
    // No timers: the window must not hide itself while the pictures are taken.
    for (QTimer* t : {&application.shell().tStart, &application.shell().Timer1,
                      &application.shell().Timer, &application.shell().tCheck})
        t->stop();
    // With no server asked, the connection labels are set by hand for the picture.
    window.ftpStatusLabel()->setText("FTP Connected: Yes");
    window.sqlStatusLabel()->setText("SQL Connected: Yes (2)");
    application.shell().LogEvent("Актуализция на Склад", 97, velk::colours::Black);
    application.shell().LogEvent("Открита е aктуализация на Склад от дата: 07.03.2027", 98,
                                 velk::colours::Green);
    window.showPage(velk::TfMain::UpdatePage);
    auto* page = application.updatePage();
    page->setTitle("Актуализция на Склад");
    page->setResult("Открита е aктуализация от дата: 07.03.2027");
    page->setInstallVisible(true);
    page->ShowWait(true, "Моля почакайте...");
    // Twenty-four animation steps bring the wait indicator to the same frame on every run.
    // Stopping TimerPB afterwards keeps it on that frame.
    for (int i = 0; i < 24; ++i)
        page->animate();
    application.shell().TimerPB.stop();

    // Five rounds of events let pending layout and paint work finish before a widget is grabbed.
    auto settle = [] {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    };
    // On a failed write the path goes to standard error and false is returned. On success the path
    // is printed to standard output.
    auto save = [&](QWidget& widget, const QString& name) {
        settle();
        const QString path = out.filePath(name);
        if (!widget.grab().save(path)) {
            QTextStream(stderr) << "cannot write " << path << "\n";
            return false;
        }
        QTextStream(stdout) << path << "\n";
        return true;
    };
    // Results are combined with &=, so every picture is still attempted after a failure, and only
    // the exit status records it.
    bool ok = save(window, "update-page.png");
    velk::TfAlert alert("Склад", "Открита е aктуализация от дата: 07.03.2027", 0,
                        folder + "/CheckTemp.txt", {});
    // The alert lives on the stack, so deletion on close must stay off.
    alert.setAttribute(Qt::WA_DeleteOnClose, false);
    alert.show();
    ok &= save(alert, "alert-popup.png");

    // A run under way: the page's state, as the tray's tip tells it too.
    velk::writeFileAtomically(folder + "/Tasks.ini",
                              "[SYSTEM]\nCount=1\n[Task0]\nName=Склад\nTarget=/srv/store/"
                              "store.fdb\nDestination=/srv/backup\nDate=15.12.2026\n"
                              "Time=03:00:00\nType=1\n");
    application.backupPage()->loadTasks();
    window.showPage(velk::TfMain::BackupPage);
    application.backupPage()->showRun("Склад", 45);
    application.shell().LogEvent("Задача Склад: архивирането започна", 107, velk::colours::Black);
    ok &= save(window, "backup-run.png");
    // The empty name and -1 clear the run display, so the later pictures show no run in progress.
    application.backupPage()->showRun(QString(), -1);

    // Each task's status at a glance, and a failed run with its reason.
    velk::writeFileAtomically(
        folder + "/Tasks.ini",
        "[SYSTEM]\nCount=3\n"
        "[Task0]\nName=Склад\nTarget=/srv/store/store.fdb\nDestination=/srv/backup\n"
        "Date=15.12.2026\nTime=03:00:00\nType=1\n"
        "[Task1]\nName=Счетоводство\nTarget=/srv/acc/acc.fdb\nDestination=/mnt/usb/arh\n"
        "Date=15.12.2026\nTime=03:30:00\nType=1\n"
        "[Task2]\nName=Документи\nTarget=/srv/docs/docs.ods\nDestination=/srv/backup\n"
        "Date=15.12.2026\nTime=22:00:00\nType=1\n");
    // Statuses are recorded directly instead of by real runs.
    auto& statuses = application.backup().statuses;
    const velk::DateTime today = velk::DateTime::now().dateOnly();
    // Dates are counted back from today, so the pictures look the same whenever they are made. For
    // example, at(1, 3, 0) is yesterday at 03:00:04.
    auto at = [&](int daysBack, int hour, int minute) {
        velk::DateTime d = today.addDays(-daysBack);
        return velk::DateTime{d.year, d.month, d.day, hour, minute, 4};
    };
    statuses.recordGood("Склад", at(1, 3, 0), 12873401);
    statuses.recordGood("Счетоводство", at(2, 3, 30), 5411022);
    // Счетоводство's failure, one day back, is later than its good run two days back.
    statuses.recordFailed("Счетоводство", at(1, 3, 30), "няма място на диска");
    statuses.recordGood("Документи", at(1, 22, 0), 843211);
    application.backupPage()->loadTasks();
    window.showPage(velk::TfMain::BackupPage);
    // The log is cleared so each picture shows only its own lines.
    application.shell().log().view().clear();
    application.shell().LogEvent("Създаден автоматичен архив: /srv/backup/Склад20261215304.zip", 27,
                                 velk::colours::Green);
    application.shell().LogEvent(
        "Изпращането към FTP не е настроено (няма FTP сървър в настройките): архивът "
        "/srv/backup/Склад20261215304.zip остава само тук",
        30, velk::colours::Grey);
    ok &= save(window, "backup-page.png");

    // Index 1 is the second task in Tasks.ini, Счетоводство, the one with the recorded failure.
    application.backupPage()->selectTask(1);
    application.shell().log().view().clear();
    application.shell().LogEvent("Задача Счетоводство: архивирането започна", 107,
                                 velk::colours::Black);
    application.shell().LogEvent(
        "Грешка при създаване на автоматичен база данни архив – няма място на диска [free disk "
        "space exhausted; Exiting before completion due to errors]",
        45, velk::colours::Red);
    ok &= save(window, "backup-failed.png");
    // The exit status is 0 only if all five pictures were written.
    return ok ? 0 : 1;
}
