// The signals that ask a program to end, on POSIX systems: SIGTERM (a logout, a stopped
// service, kill), SIGHUP (the terminal closed, the session ended) and SIGINT (Ctrl-C in the
// terminal that started the wizard). The handler writes the signal number into a pipe (the only
// safe thing it can do); a socket notifier on the pipe's other end emits Received on the GUI
// thread.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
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

struct Handled {
    int number;
    // A hang-up or interrupt that the starter chose to ignore (nohup, a job started in the
    // background by a script) stays ignored; a request to terminate is always taken.
    bool unlessIgnored;
};
constexpr std::array<Handled, 3> Signals{{{SIGTERM, false}, {SIGHUP, true}, {SIGINT, true}}};

}  // namespace

struct TerminationSignal::Platform {
    std::array<struct sigaction, Signals.size()> previous{};
    std::array<bool, Signals.size()> installed{};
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
    for (std::size_t i = 0; i < Signals.size(); ++i) {
        struct sigaction& previous = platform_->previous[i];
        if (::sigaction(Signals[i].number, nullptr, &previous) != 0) continue;
        if (Signals[i].unlessIgnored && previous.sa_handler == SIG_IGN) continue;
        platform_->installed[i] = ::sigaction(Signals[i].number, &action, nullptr) == 0;
    }
}

TerminationSignal::~TerminationSignal() {
    for (std::size_t i = 0; i < Signals.size(); ++i) {
        if (platform_->installed[i]) ::sigaction(Signals[i].number, &platform_->previous[i], nullptr);
    }
    for (int& fd : signalPipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

}  // namespace korvane
