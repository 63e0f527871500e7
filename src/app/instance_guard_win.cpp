// The single-instance guard on Windows: a named mutex ("KORVANE" for the wizard) in the user's
// session. The
// system closes the handle when the process ends, however it ends.
#include <windows.h>

#include <string>

#include "app/instance_guard.h"
#include "core/platform/windows_api.h"

namespace korvane {

InstanceGuard::Place InstanceGuard::DefaultPlace(const std::string& name) { return {name, {}}; }

void InstanceGuard::Take(const std::string& lock) {
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, Utf8ToWide(lock).c_str());
    if (mutex == nullptr) {
        // ERROR_ACCESS_DENIED: another user's object of that name in this session.
        const DWORD error = GetLastError();
        outcome_ = error == ERROR_ACCESS_DENIED ? Outcome::OtherCopy : Outcome::Failed;
        if (outcome_ == Outcome::Failed)
            problem_ = "The single-instance mutex " + lock + " cannot be created: " +
                       IoErrorFromWindows(error).what() + ".";
        return;
    }
    handle_ = reinterpret_cast<std::intptr_t>(mutex);
    outcome_ = GetLastError() == ERROR_ALREADY_EXISTS ? Outcome::OtherCopy : Outcome::Held;
}

void InstanceGuard::Release() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
}

}  // namespace korvane
