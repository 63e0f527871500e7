#pragma once
#include <QObject>
#include <memory>
#include <string>

namespace korvane {

// A second start of the wizard ends at once; so that a user who started it twice sees the
// window instead of nothing, it first asks the running copy to bring its window to the front.
// The running copy listens beside its single-instance guard: on POSIX a Unix-domain socket next
// to the lock file, for the user alone; on Windows a named event beside the guard's mutex.
class RaiseRequests : public QObject {
    Q_OBJECT
public:
    // Listens for the starts that find the guard named `lock` taken by this copy. Where that is
    // not possible (a socket path too long, something else in the socket's place) it never
    // fires.
    explicit RaiseRequests(const std::string& lock, QObject* parent = nullptr);
    ~RaiseRequests() override;

signals:
    // Delivered on the GUI thread; several requests at once may come as one.
    void Received();

private:
    struct Platform;
    std::unique_ptr<Platform> platform_;
};

// Asks the copy that holds the guard named `lock` to bring its window to the front. Returns at
// once, without waiting for an answer, also when no one listens.
void AskRunningCopyToRaise(const std::string& lock);

}  // namespace korvane
