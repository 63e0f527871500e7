// Raise requests on Windows: a message registered under the guard's name and broadcast to the
// top-level windows of the desktop. The running copy receives it in a hidden window of its own,
// whatever Qt does with its windows. The second copy, which the user has just started and which
// therefore may take the foreground, lets the running copy take it.
#include <windows.h>

#include <QMetaObject>

#include "app/raise_request.h"
#include "core/platform/windows_api.h"

namespace korvane {

namespace {

constexpr const wchar_t* ReceiverClass = L"KorvaneRaiseRequests";

UINT RaiseMessage(const std::string& lock) {
    return RegisterWindowMessageW(Utf8ToWide(lock + ".raise").c_str());
}

struct Receiver {
    RaiseRequests* owner = nullptr;
    UINT message = 0;
    HWND window = nullptr;
};

LRESULT CALLBACK ReceiverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto* receiver =
        reinterpret_cast<const Receiver*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (receiver != nullptr && receiver->message != 0 && message == receiver->message) {
        // Handed to the event loop: no exception may cross the window procedure.
        try {
            RaiseRequests* owner = receiver->owner;
            QMetaObject::invokeMethod(owner, [owner] { emit owner->Received(); },
                                      Qt::QueuedConnection);
        } catch (...) {
        }
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

struct RaiseRequests::Platform {
    Receiver receiver;
};

RaiseRequests::RaiseRequests(const std::string& lock, QObject* parent)
    : QObject(parent), platform_(std::make_unique<Platform>()) {
    Receiver& receiver = platform_->receiver;
    receiver.owner = this;
    receiver.message = RaiseMessage(lock);
    if (receiver.message == 0) return;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = ReceiverProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = ReceiverClass;
    RegisterClassExW(&windowClass);  // fails harmlessly when the class is registered already
    // A hidden top-level window: a broadcast reaches those, not message-only windows.
    receiver.window = CreateWindowExW(0, ReceiverClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                      nullptr, windowClass.hInstance, nullptr);
    if (receiver.window != nullptr)
        SetWindowLongPtrW(receiver.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&receiver));
}

RaiseRequests::~RaiseRequests() {
    if (platform_->receiver.window != nullptr) DestroyWindow(platform_->receiver.window);
}

void AskRunningCopyToRaise(const std::string& lock) {
    const UINT message = RaiseMessage(lock);
    if (message == 0) return;
    AllowSetForegroundWindow(ASFW_ANY);
    PostMessageW(HWND_BROADCAST, message, 0, 0);
}

}  // namespace korvane
