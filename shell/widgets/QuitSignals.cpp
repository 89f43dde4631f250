/*
 * Turns SIGTERM, SIGINT and SIGHUP into event-loop calls. blockQuitSignals masks the three in the
 * calling thread, and threads started later inherit that mask; watchQuitSignals then reads them
 * from a signalfd watched by a QSocketNotifier. If signalfd fails, nothing is watched.
 */
#include "QuitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace velk {

namespace {

sigset_t quitSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&set, sig);
    return set;
}

} // namespace

void blockQuitSignals() {
    sigset_t set = quitSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void watchQuitSignals(std::function<void()> onQuit) {
    sigset_t set = quitSignals();
    int fd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd < 0)
        return;
    // Owned by the application, so it and its descriptor go when the event loop's owner goes.
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QObject::destroyed, [fd] { ::close(fd); });
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [fd, onQuit = std::move(onQuit)] {
                         signalfd_siginfo info{};
                         // The descriptor is nonblocking, so the loop stops once nothing is
                         // pending; each record read calls onQuit once.
                         while (::read(fd, &info, sizeof info) == sizeof info)
                             if (onQuit)
                                 onQuit();
                     });
}

} // namespace velk
