// The installation of update packages inside the program: the window's side of it.
#include "Application.h"

#include "ImageButton.h"
#include "ProgramFiles.h"
#include "UpdatePage.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <chrono>
#include <thread>

namespace velk {

// Each hook is a lambda that captures this, so the returned Hooks must not be called after this
// Application is gone. Most hooks read the settings, the window or the update page anew at every
// call instead of copying a value now.
UpdateInstall::Hooks Application::updateInstallHooks() {
    UpdateInstall::Hooks h;
    h.log = [this](const std::string& text, int32_t code, Colour colour) {
        log(text, code, colour);
    };
    // Qt events are run on this same thread between the installer's steps, so the window keeps
    // repainting while a step runs.
    h.pump = [] { QCoreApplication::processEvents(); };
    h.showWait = [this](bool on, const std::string& text) {
        updatePage_->ShowWait(on, QString::fromStdString(text));
    };
    // The window stays alive during the pause after a backup.
    h.wait = [](int milliseconds) {
        using namespace std::chrono;
        // The wait is measured on the steady clock, so a change of the wall clock neither
        // lengthens nor shortens it.
        const auto end = steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (steady_clock::now() < end) {
            QCoreApplication::processEvents();
            // Events are run at least every 50 ms. A wait of 1000 ms makes about 20 rounds and may
            // end up to one sleep plus one round of events late.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };
    // The empty append gives one blank line in the log view, apart from the coloured log()
    // entries.
    h.blankLine = [this] { shell_.log().view().append(""); };
    h.showScript = [this](const std::vector<std::string>& lines) {
        // Each script line is followed by a newline, the last one included. An empty list clears
        // the script box.
        QString text;
        for (const std::string& line : lines)
            text += QString::fromStdString(line) + '\n';
        updatePage_->scriptText()->setPlainText(text);
    };
    h.dbaUser = [this] { return shell_.settings().dbaUser(); };
    // The DBA password is read from the settings at each call, so a change made in the options
    // takes effect at the next install.
    h.dbaPassword = [this] { return shell_.settings().value(Setting::DbaPassword); };
    h.manualUpdateMode = [this] { return window_.manualUpdateMode(); };
    h.ignoreUpdateDate = [this] { return window_.ignoreUpdateDate(); };
    h.packageFile = [this] { return updatePage_->packageFile().toStdString(); };
    h.signingKey = [this] { return shell_.settings().value(Setting::VendorSigningKey); };
    // This is stored on the Application rather than in h. The hook below looks it up at each call,
    // so a later reassignment of the member is followed. The dialog's default button is No.
    confirmUnsignedPackage = [this](const std::string& question) {
        return QMessageBox::question(&window_, "Velkora", QString::fromStdString(question),
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
    h.confirmUnsigned = [this](const std::string& question) {
        // An empty confirmUnsignedPackage counts as a refusal.
        return confirmUnsignedPackage && confirmUnsignedPackage(question);
    };
    // Rehearsal is on for every value of the setting except exactly "0".
    h.rehearse = [this] { return shell_.settings().value(Setting::UpdateRehearsal) != "0"; };
    // tCheck is stopped and the controls are disabled for the whole install. endInstall restarts
    // and re-enables them, so every beginInstall needs its endInstall.
    h.beginInstall = [this] {
        shell_.tCheck.stop();
        setInstallControlsEnabled(false);
    };
    h.endInstall = [this] {
        shell_.tCheck.start();
        setInstallControlsEnabled(true);
        // Without a person the pages stay as they are.
        if (install_.unattended()) {
            vendorDb_.Disconnect();
            return;
        }
        // The window goes back to its resting state: no package file field, manual mode off, the
        // applications page, and the ignore-date box unticked.
        updatePage_->setPackageFileVisible(false);
        window_.setManualUpdateMode(false);
        window_.showPage(TfMain::ApplicationsPage);
        window_.ignoreDateBox()->setChecked(false);
        vendorDb_.Disconnect();
    };
    h.trayNormal = [this] { window_.stopTrayBlinking(); };
    h.waitUsersMinutes = [this] { return shell_.settings().waitUsersMinutes(); };
    h.stopRequested = [this] { return window_.isClosing(); };
    // For example "3" gives 3. "abc" or an out-of-range number makes std::stoi throw, and the
    // default is used. "3x" gives 3, because stoi stops at the first non-digit.
    h.keepBackups = [this] {
        try {
            return std::stoi(shell_.settings().value(Setting::UpdateKeepBackups));
        } catch (const std::exception&) {
            return UpdateInstall::kDefaultKeptBackups;
        }
    };
    h.mailDataLoss = [this](const std::string& text) { alerts_.MailUpdateStopped(text); };
    return h;
}

// Both the normal and the highlighted picture of each of the three menu entries get the state,
// followed by the five tool and page buttons.
void Application::setInstallControlsEnabled(bool enabled) {
    for (TfMain::MenuEntry entry :
         {TfMain::MenuApplications, TfMain::MenuBackup, TfMain::MenuOptions})
        for (bool highlighted : {false, true})
            window_.menuPicture(entry, highlighted)->setEnabled(enabled);
    for (ImageButton* button : {window_.toolNew(), window_.toolDelete(), window_.toolCheck(),
                                window_.messageButton(), updatePage_->installImage()})
        button->setEnabled(enabled);
}

// What a kill cut short in an installation is finished or reported at start: the journals of
// the registered programs, then those an earlier version kept in "Download".
void Application::finishInterruptedInstallations() {
    // The registered programs' journals are handled before the old Download folder is scanned, as
    // the comment above orders.
    install_.ResumeInterrupted();
    for (const InterruptedInstallation& i :
         FinishInterruptedInstallations(shell_.paths().download)) {
        // Every entry is logged: a finished one in green with code 211, an unfinished one in red
        // with code 212 and its error text.
        if (i.finished)
            log("Прекъснатото поставяне на новите програмни файлове в " + i.programFolder +
                    " беше довършено",
                211, colours::Green);
        else
            log("Прекъснатото поставяне на новите програмни файлове в " + i.programFolder +
                    " не може да бъде довършено: " + i.error,
                212, colours::Red);
    }
}

} // namespace velk
