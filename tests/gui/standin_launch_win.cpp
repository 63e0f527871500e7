// Under Wine the stand-in is the build machine's Linux program. Wine starts it, but hands back
// no process to read or stop: it finds its port in a port file, writes its log to a log file and
// stops when a stop file appears, all in a folder of this test, named to it by Unix paths.
#include <windows.h>

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <string>

#include "standin_launch.h"

namespace korvane::test {
namespace {

constexpr int StartWaitMs = 10000;
// Long enough for a head office to write its books on the way out.
constexpr int StopWaitMs = 30000;

// The Unix path of a Windows one, through Wine's own export (the last part need not exist);
// unchanged when there is no Wine.
QString UnixPath(const QString& path) {
    using UnixFileName = char*(CDECL*)(LPCWSTR);
    static const auto convert = reinterpret_cast<UnixFileName>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (convert == nullptr) return path;
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    char* converted = convert(native.c_str());
    if (converted == nullptr) return path;
    const QString out = QString::fromUtf8(converted);
    HeapFree(GetProcessHeap(), 0, converted);
    return out;
}

// The test's arguments for the Linux program: its Windows paths (C:\..., Z:/...) as Unix ones.
QStringList ForUnix(const QStringList& args) {
    static const QRegularExpression drivePath(QStringLiteral(R"(^[A-Za-z]:[/\\])"));
    QStringList out;
    for (const QString& arg : args) out << (drivePath.match(arg).hasMatch() ? UnixPath(arg) : arg);
    return out;
}

// Polls without running the event loop, as QProcess's own waits do.
template <typename Done>
bool PollFor(Done done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QThread::msleep(20);
    }
    return true;
}

}  // namespace

struct StandInProcess::Impl {
    QTemporaryDir dir;
    qint64 logRead = 0;
    bool running = false;

    QString PortFile() const { return dir.filePath(QStringLiteral("port")); }
    QString LogFile() const { return dir.filePath(QStringLiteral("log")); }
    QString StopFile() const { return dir.filePath(QStringLiteral("stop")); }
};

StandInProcess::StandInProcess() : impl_(std::make_unique<Impl>()) {}
StandInProcess::~StandInProcess() = default;

int StandInProcess::Start(const QString& program, const QStringList& args) {
    Impl& d = *impl_;
    if (!d.dir.isValid()) return 0;
    const QStringList files{"--port-file", UnixPath(d.PortFile()), "--log-file",
                            UnixPath(d.LogFile()), "--stop-file", UnixPath(d.StopFile())};
    QProcess process;
    process.setProgram(program);
    process.setArguments(QStringList{"--port", "0"} + files + ForUnix(args));
    // Its banner would only clutter the test's output: the port comes from the port file.
    process.setStandardOutputFile(QProcess::nullDevice());
    if (!process.startDetached()) return 0;
    d.running = true;
    QFile portFile(d.PortFile());
    if (!PollFor([&] { return portFile.exists(); }, StartWaitMs) ||
        !portFile.open(QIODevice::ReadOnly)) {
        QFile log(d.LogFile());
        log.open(QIODevice::ReadOnly);
        qWarning() << "the stand-in Tally did not start:" << log.readAll();
        return 0;
    }
    return portFile.readAll().trimmed().toInt();
}

QString StandInProcess::NewLog() {
    Impl& d = *impl_;
    QFile log(d.LogFile());
    if (!log.open(QIODevice::ReadOnly) || !log.seek(d.logRead)) return {};
    // Whole lines only: the one being written is taken next time.
    QByteArray bytes = log.readAll();
    bytes.truncate(bytes.lastIndexOf('\n') + 1);
    d.logRead += bytes.size();
    return QString::fromUtf8(bytes);
}

void StandInProcess::Stop() {
    Impl& d = *impl_;
    if (!d.running) return;
    d.running = false;
    QFile stop(d.StopFile());
    stop.open(QIODevice::WriteOnly);
    stop.close();
    // Not a child of this program, so there is nothing to kill: a stand-in that does not stop
    // is a fault of its own, shown here.
    if (!PollFor([&] { return !QFile::exists(d.PortFile()); }, StopWaitMs)) {
        qWarning() << "the stand-in Tally did not stop within" << StopWaitMs / 1000 << "s";
    }
}

}  // namespace korvane::test
