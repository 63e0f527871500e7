#pragma once
#include <cstdint>
#include <string>

namespace korvane {

// One copy of the wizard per user session, held for the life of the process and released by
// the system with it, also after a crash or a kill, so a stale guard never blocks a new start.
// On POSIX an advisory lock on a lock file in a folder that only the user can write; on
// Windows a named mutex.
class InstanceGuard {
public:
    enum class Outcome {
        Held,       // this copy runs
        OtherCopy,  // another process of the user holds the guard
        Failed,     // the guard cannot be taken at all; Problem() says why
    };

    // The guard of this user's session, at DefaultPlace(): the wizard's.
    InstanceGuard();
    // The guard of another program of the suite (the head office's), at DefaultPlace(name).
    static InstanceGuard ForProgram(const std::string& name);
    // The guard named `lock`: a lock file path on POSIX, a mutex name on Windows.
    explicit InstanceGuard(const std::string& lock);
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;

    Outcome Result() const { return outcome_; }
    // The guard's name (empty when no place for it was found).
    const std::string& Lock() const { return lock_; }
    bool Held() const { return outcome_ == Outcome::Held; }
    // Why the guard could not be taken, for the user; empty unless Failed.
    const std::string& Problem() const { return problem_; }

    // Where this user's guard of the program `name` lives. On POSIX $XDG_RUNTIME_DIR/NAME.lock
    // when that folder
    // is a full path and the user's own and only theirs, else NAME.lock in korvane-<user id>
    // under the temporary folder ($TMPDIR when a full path, else /tmp), created for the user
    // alone; on Windows the mutex NAME. A problem instead when no such place is safe to use.
    struct Place {
        std::string lock;
        std::string problem;
    };
    static Place DefaultPlace(const std::string& name = WizardGuardName);
    static constexpr const char* WizardGuardName = "KORVANE";

private:
    explicit InstanceGuard(const Place& place);
    // Platform parts: take the named guard (sets outcome_, problem_, handle_) and let it go.
    void Take(const std::string& lock);
    void Release();

    Outcome outcome_ = Outcome::Failed;
    std::string lock_;
    std::string problem_;
    std::intptr_t handle_ = -1;  // what holds the guard: a descriptor or a system handle
};

}  // namespace korvane
