#include "Application.h"
#include "BaseFolder.h"
#include "CommandLine.h"
#include "Journal.h"
#include "QuitSignals.h"
#include "Startup.h"
#include "TextCodec.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTextStream>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

// What the command line asks for: the base folder (nullopt: the executable's folder), or an
// exit status when the program ends at once (help, version, a bad command line).
struct Request {
    std::optional<std::string> baseFolder;
    std::optional<int> exitStatus;
};

// Qt has taken its own options (-platform, -style, ...) out of the arguments by now; the parser
// sees the rest.
Request readCommandLine(QApplication& app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Velkora: backups, updates and alerts beside Firebird database applications.\n"
        "Without a base folder its files are kept in the executable's folder.");
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version({"v", "version"}, "Displays version information.");
    parser.addOption(version);
    const QCommandLineOption base(velk::kBaseFolderOption + 2,
                                  "Keeps the settings, tasks and logs in <folder> (made with mode "
                                  "0700 when missing) and gives it to the watchdog.",
                                  "folder");
    parser.addOption(base);
    const QStringList arguments = QApplication::arguments();
    if (!parser.parse(arguments)) {
        QString why = parser.errorText();
        // Said as the other programs say it, with the dashes the user typed.
        if (!parser.unknownOptionNames().isEmpty()) {
            const QString name = parser.unknownOptionNames().first();
            const bool longForm = std::any_of(arguments.begin(), arguments.end(), [&](auto& a) {
                return a == "--" + name || a.startsWith("--" + name + "=");
            });
            why = "unknown option " + QString(longForm ? "--" : "-") + name;
        }
        QTextStream(stderr) << "Velk: " << why << " (see Velk --help)" << Qt::endl;
        return {std::nullopt, velk::cli::kUsageStatus};
    }
    if (parser.isSet(help) || parser.isSet("help-all"))
        parser.process(app); // prints the help (with Qt's own options for --help-all) and ends
    if (parser.isSet(version)) {
        std::puts(velk::cli::versionLine("Velk").c_str());
        return {std::nullopt, 0};
    }
    if (!parser.positionalArguments().isEmpty()) {
        QTextStream(stderr) << "Velk: unexpected argument " << parser.positionalArguments().first()
                            << " (see Velk --help)" << Qt::endl;
        return {std::nullopt, velk::cli::kUsageStatus};
    }
    if (parser.isSet(base))
        return {parser.value(base).toStdString(), std::nullopt};
    return {};
}

// Qt's own messages under the program's name, with their priority in the journal.
void writeQtMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
    using velk::JournalPriority;
    const JournalPriority priority = type == QtCriticalMsg || type == QtFatalMsg
                                         ? JournalPriority::Error
                                     : type == QtWarningMsg ? JournalPriority::Warning
                                                            : JournalPriority::Info;
    velk::writeToJournal(priority, "Velk", message.toStdString());
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

int main(int argc, char** argv) {
    // The passwords it opens stay out of core files and other processes' reach; its watchdog
    // then finds it by its command line alone, which names it absolutely from here on.
    velk::cli::keepOutOfCoreFiles();
    velk::reexecWithAbsoluteCommandLine(argc, argv);
    velk::blockQuitSignals();
    // Standard error may be a pipe whose reader went away: a failed write is no reason to end.
    std::signal(SIGPIPE, SIG_IGN);
    qInstallMessageHandler(writeQtMessage);
    velk::chooseOffscreenWithoutDisplay();
    QApplication app(argc, argv);
    // After Qt set the locale from the environment: under a service without one, backups of
    // databases whose paths have Cyrillic letters still reach the Firebird client as UTF-8.
    velk::useUtf8CharacterType();
    QApplication::setApplicationName("Velkora");
    QApplication::setApplicationDisplayName("Velkora");
    // Nothing is written before the command line was read: --help and --version only print.
    const Request request = readCommandLine(app);
    if (request.exitStatus)
        return *request.exitStatus;
    // A base folder that cannot be used ends the program at once.
    std::string error;
    std::string base = velk::chooseBaseFolder(request.baseFolder, error);
    if (base.empty()) {
        std::fprintf(stderr, "Velk: %s\n", error.c_str());
        return 2;
    }
    // Hidden in the notification area is still running.
    QApplication::setQuitOnLastWindowClosed(false);
    // Dates, the calendar and Qt's own dialog texts in Bulgarian, as the rest of the program.
    velk::installBulgarian(app);

    velk::SystemClock clock;
    const std::string keyFile = velk::SecretBox::defaultKeyFile();
    // Whoever starts it by hand or reads a service's journal learns where its files are.
    velk::writeToJournal(
        velk::JournalPriority::Info, "Velk",
        velk::startLine(QString::fromStdString(base), QString::fromStdString(keyFile))
            .toStdString());
    velk::SystemProcesses processes(velk::executableFolder(), base);
    velk::Application application(velk::AppPaths::inFolder(base, velk::executablePath()), clock,
                                  velk::SecretBox(keyFile), processes);
    // A service stop or logout ends the program as the exit item does.
    velk::watchQuitSignals([&] { application.quit(); });
    // Every failure also on standard error: the journal of the service.
    application.shell().log().copyFailuresToStandardError("Velk");
    application.start();
    // Under a service manager: started, and this process is the service's main process again
    // (after a restart by the watchdog).
    velk::NotifyServiceManager("READY=1\nMAINPID=" + std::to_string(::getpid()));
    const int status = app.exec();
    velk::writeToJournal(velk::JournalPriority::Info, "Velk",
                         "край на работата (код на изход " + std::to_string(status) +
                             "); основна папка " + base);
    return status;
}
