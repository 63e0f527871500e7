// Windows sends a GUI program no termination signal: a logout or shutdown reaches the wizard
// as window messages, which Qt turns into its own session events. So this one never fires.
#include "app/termination_signal.h"

namespace korvane {

struct TerminationSignal::Platform {};

TerminationSignal::TerminationSignal(QObject* parent)
    : QObject(parent), platform_(std::make_unique<Platform>()) {}

TerminationSignal::~TerminationSignal() = default;

}  // namespace korvane
