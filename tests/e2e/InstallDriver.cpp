// Preloaded into a real Velk (LD_PRELOAD) by update_resume.sh: once the window is up it
// installs the package named by VELK_E2E_PACKAGE as a person would in manual update mode (the
// mark of the service page, the application's title, the package file, "Актуализиране"), and
// it kills the process with SIGKILL at the moment VELK_E2E_KILL_AT names:
//   state:NAME  right after the installation's journal took that state
//   moves:N     right after the N-th program file was moved into the program folder
// Both moments are found by watching rename(), through which the journal and every program
// file take their place, so the kill comes exactly there and not a moment later.
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

struct KillAt {
    std::string state;
    long moves = -1;
};

KillAt& killAt() {
    static KillAt at = [] {
        KillAt k;
        const char* v = std::getenv("VELK_E2E_KILL_AT");
        const std::string moment = v ? v : "";
        if (moment.rfind("state:", 0) == 0)
            k.state = moment.substr(6);
        else if (moment.rfind("moves:", 0) == 0)
            k.moves = std::atol(moment.c_str() + 6);
        return k;
    }();
    return at;
}

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool journalSays(const std::string& path, const std::string& state) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::string compact;
        for (char c : line)
            if (c != ' ' && c != '\r')
                compact += c;
        if (compact == "STATE=" + state)
            return true;
    }
    return false;
}

void watch(const std::string& from, const std::string& to) {
    KillAt& k = killAt();
    if (!k.state.empty() && endsWith(to, "/Backup/install.journal") && journalSays(to, k.state))
        ::kill(::getpid(), SIGKILL);
    static long moved = 0;
    if (k.moves > 0 && from.find("/Backup/New_") != std::string::npos &&
        to.find("/Backup/") == std::string::npos && ++moved == k.moves)
        ::kill(::getpid(), SIGKILL);
}

QWidget* findWidget(const char* className, const char* objectName = nullptr) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        const auto children = top->findChildren<QWidget*>();
        for (QWidget* w : children)
            if ((!className || std::strcmp(w->metaObject()->className(), className) == 0) &&
                (!objectName || w->objectName() == objectName))
                return w;
    }
    return nullptr;
}

void drive() {
    const char* package = std::getenv("VELK_E2E_PACKAGE");
    if (!package)
        return;
    const QString path = QString::fromLocal8Bit(package);
    // Programs this Velk starts (the watchdog) run without the driver.
    ::unsetenv("LD_PRELOAD");
    ::unsetenv("VELK_E2E_PACKAGE");
    auto* timer = new QTimer(qApp);
    timer->setInterval(200);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer, path, step = 0]() mutable {
        if (step == 0) {
            auto* mark = qobject_cast<QLabel*>(findWidget(nullptr, "iManualUpdate"));
            QWidget* title = findWidget("velk::ImageButton", "title");
            if (!mark || !title)
                return;
            mark->show(); // what the service page's access code does
            step = 1;
            QMetaObject::invokeMethod(title, "clicked");
            return;
        }
        QWidget* page = findWidget("velk::UpdatePage");
        // The menu entry of the applications carries the same name: the page's own image.
        QWidget* install = page ? page->findChild<QWidget*>("iUM") : nullptr;
        auto* edit = page ? page->findChild<QLineEdit*>() : nullptr;
        // The page is up once the search of manual update mode filled it.
        if (!edit || !install || !edit->isVisibleTo(page) || !install->isEnabled())
            return;
        timer->stop();
        edit->setText(path);
        QMetaObject::invokeMethod(install, "clicked");
    });
    timer->start();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(drive)

extern "C" int rename(const char* from, const char* to) {
    using Rename = int (*)(const char*, const char*);
    static Rename real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
    const int result = real(from, to);
    if (result == 0)
        watch(from, to);
    return result;
}
