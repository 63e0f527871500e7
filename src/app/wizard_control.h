#pragma once
#include "core/settings/app_control.h"

namespace korvane {

// How the wizard ends. Terminate lets the running handler finish and then stops the event
// loop; Halt ends the process at once. A termination that follows a failure carries exit
// code 1, a normal one 0.
class WizardControl : public ApplicationControl {
public:
    void Terminate() override { TerminateWith(0); }
    virtual void TerminateWith(int exitCode) = 0;
    // As TerminateWith, for a termination signal: the program ends with this exit code
    // whatever ends it afterwards (a message box that the end closes may lead to a halt).
    virtual void TerminateForSignal(int exitCode) = 0;
};

// The real thing: the Qt event loop and the process.
class QtApplicationControl : public WizardControl {
public:
    void TerminateWith(int exitCode) override;
    void TerminateForSignal(int exitCode) override;
    [[noreturn]] void Halt(int exitCode) override;

private:
    int signalExitCode_ = 0;  // set once a termination signal came
};

// Thrown by a test's control in place of ending the process; the application object lets it
// pass instead of showing it in the exception box.
struct HaltRequested {
    int exitCode;
};

}  // namespace korvane
