#pragma once
#include <QObject>
#include <memory>

namespace korvane {

// Turns the system's request to end the program (on POSIX SIGTERM: a logout, a stopped
// service, kill; SIGHUP: the terminal or session ended; SIGINT: Ctrl-C in the terminal that
// started it) into a Qt signal on the GUI thread, delivered whenever events are processed,
// also while a transfer keeps the window painting. A hang-up or interrupt that was ignored when
// the program started stays ignored. One instance at a time; it restores the earlier handling
// when it goes. Where the platform has no such request it never fires.
class TerminationSignal : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignal(QObject* parent = nullptr);
    ~TerminationSignal() override;

signals:
    // exitCode: the conventional code of the signal, 128 + its number (143 for SIGTERM, 129
    // for SIGHUP, 130 for SIGINT).
    void Received(int exitCode);

private:
    struct Platform;
    std::unique_ptr<Platform> platform_;
};

}  // namespace korvane
