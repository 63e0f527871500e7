#pragma once
#include <QObject>
#include <memory>

namespace korvane {

// Turns the system's request to end the program (SIGTERM on POSIX: a logout, a stopped
// service, kill) into a Qt signal on the GUI thread, delivered whenever events are processed,
// also while a transfer keeps the window painting. One instance at a time; it restores the
// default handling when it goes. Where the platform has no such request it never fires.
class TerminationSignal : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignal(QObject* parent = nullptr);
    ~TerminationSignal() override;

signals:
    // exitCode: the conventional code of the signal, 128 + its number (143 for SIGTERM).
    void Received(int exitCode);

private:
    struct Platform;
    std::unique_ptr<Platform> platform_;
};

}  // namespace korvane
