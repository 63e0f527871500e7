// Raise requests on Windows: a named auto-reset event beside the guard's mutex ("<lock>.raise",
// in the same per-session namespace). The running copy creates it and waits on it through Qt's
// event loop; a second start opens it and sets it. Unlike a broadcast window message, this does
// not depend on the running copy's windows or on which windows the desktop lists. The second
// copy, which the user has just started and which therefore may take the foreground, lets the
// running copy take it.
#include <windows.h>

#include <QWinEventNotifier>

#include "app/raise_request.h"
#include "core/platform/windows_api.h"

namespace korvane {

namespace {

std::wstring EventName(const std::string& lock) { return Utf8ToWide(lock + ".raise"); }

}  // namespace

struct RaiseRequests::Platform {
    HANDLE event = nullptr;
    std::unique_ptr<QWinEventNotifier> notifier;
};

RaiseRequests::RaiseRequests(const std::string& lock, QObject* parent)
    : QObject(parent), platform_(std::make_unique<Platform>()) {
    // Auto-reset: each wait that the notifier sees takes the request away again.
    platform_->event = CreateEventW(nullptr, FALSE, FALSE, EventName(lock).c_str());
    if (platform_->event == nullptr) return;
    platform_->notifier = std::make_unique<QWinEventNotifier>(platform_->event);
    connect(platform_->notifier.get(), &QWinEventNotifier::activated, this,
            [this] { emit Received(); });
}

RaiseRequests::~RaiseRequests() {
    platform_->notifier.reset();  // stops waiting before the handle goes
    if (platform_->event != nullptr) CloseHandle(platform_->event);
}

void AskRunningCopyToRaise(const std::string& lock) {
    const HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, EventName(lock).c_str());
    if (event == nullptr) return;  // no copy listens
    AllowSetForegroundWindow(ASFW_ANY);
    SetEvent(event);
    CloseHandle(event);
}

}  // namespace korvane
