// SIGTERM on POSIX systems: the handler writes the signal number into a pipe (the only safe
// thing it can do); a socket notifier on the pipe's other end emits Received on the GUI thread.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

#include "app/termination_signal.h"

namespace korvane {

namespace {

int signalPipe[2] = {-1, -1};

void OnSignal(int number) {
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(number);
    // Non-blocking: with the pipe full, a signal already waits to be seen.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

struct TerminationSignal::Platform {
    struct sigaction previous {};
    bool installed = false;
};

TerminationSignal::TerminationSignal(QObject* parent)
    : QObject(parent), platform_(std::make_unique<Platform>()) {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char number = 0;
        while (::read(signalPipe[0], &number, 1) == 1) emit Received(128 + number);
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    platform_->installed = ::sigaction(SIGTERM, &action, &platform_->previous) == 0;
}

TerminationSignal::~TerminationSignal() {
    if (platform_->installed) ::sigaction(SIGTERM, &platform_->previous, nullptr);
    for (int& fd : signalPipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

}  // namespace korvane
