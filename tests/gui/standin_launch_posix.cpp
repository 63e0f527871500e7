#include <QProcess>
#include <QRegularExpression>

#include "standin_launch.h"

namespace korvane::test {

struct StandInProcess::Impl {
    QProcess process;
};

StandInProcess::StandInProcess() : impl_(std::make_unique<Impl>()) {}
StandInProcess::~StandInProcess() = default;

int StandInProcess::Start(const QString& program, const QStringList& args) {
    QProcess& process = impl_->process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, QStringList{"--port", "0"} + args);
    if (!process.waitForStarted(10000)) return 0;
    // Loops until a whole line is buffered, or until a 10 s wait brings no data. A partial line
    // then fails the match below and gives 0.
    while (!process.canReadLine() && process.waitForReadyRead(10000)) {
    }
    const QString line = QString::fromUtf8(process.readLine());
    const auto match = QRegularExpression(R"(listening on http://[^:]+:(\d+))").match(line);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

QString StandInProcess::NewLog() {
    // readAllStandardError drains the buffer, so each call returns only text written since the
    // previous call.
    return QString::fromUtf8(impl_->process.readAllStandardError());
}

void StandInProcess::Stop() {
    QProcess& process = impl_->process;
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    // Kill only if the process has not ended within 5 s of terminate.
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

}  // namespace korvane::test
