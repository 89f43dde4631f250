#include "AppPaths.h"

#include "BaseFolder.h"

namespace velk {

AppPaths AppPaths::inFolder(const std::string& base, const std::string& exe) {
    AppPaths p;
    p.base = base;
    p.exe = exe;
    auto in = [&](const char* name) { return pathInFolder(base, name); };
    p.apps = in("Apps");
    p.download = in("Download");
    p.checkTemp = in("CheckTemp.txt");
    p.message = in("Message.txt");
    p.messageLog = in("MessageLog.txt");
    p.secureLog = in("SecureLog.txt");
    p.options = in("Options.txt");
    p.mailLog = in("MailLog.txt");
    p.guard = in("Guard.txt");
    p.tasks = in("Tasks.ini");
    p.bmLog = in("BM.log");
    return p;
}

} // namespace velk
