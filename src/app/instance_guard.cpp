/*
 * The constructors settle the guard's name, from a default place or as given, and take it at once;
 * the destructor lets it go.
 */
#include "app/instance_guard.h"

#include <string>

namespace korvane {

InstanceGuard::InstanceGuard() : InstanceGuard(DefaultPlace()) {}

InstanceGuard InstanceGuard::ForProgram(const std::string& name) {
    return InstanceGuard(DefaultPlace(name));
}

InstanceGuard::InstanceGuard(const Place& place) {
    // A place with a problem is never taken, so lock_ stays empty and outcome_ keeps its default,
    // Failed.
    if (place.problem.empty()) {
        lock_ = place.lock;
        Take(place.lock);
    } else {
        problem_ = place.problem;
    }
}

InstanceGuard::InstanceGuard(const std::string& lock) : lock_(lock) { Take(lock); }

InstanceGuard::~InstanceGuard() { Release(); }

}  // namespace korvane
