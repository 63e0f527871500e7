#pragma once
// Starting and stopping the stand-in Tally for the GUI tests. On Linux it is a child process
// read through pipes and stopped by a signal; a Windows test under Wine starts the Linux program
// beside Wine, which hands back no process to wait on, and runs it through files instead.
#include <QString>
#include <QStringList>
#include <memory>

namespace korvane::test {

class StandInProcess {
public:
    StandInProcess();
    ~StandInProcess();
    StandInProcess(const StandInProcess&) = delete;
    StandInProcess& operator=(const StandInProcess&) = delete;

    // Starts `program` with --port 0 and `args` (under Wine, those that are Windows paths as
    // Unix ones); the port it listens on, 0 when it did not start.
    int Start(const QString& program, const QStringList& args);
    // The log of requests written since the last call.
    QString NewLog();
    // Stops the server as SIGTERM does (its books written) and waits for its end.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace korvane::test
