#pragma once
#include <span>
#include <string_view>

namespace korvane::tdlcheck {

// A definition that Tally itself holds, which an add-on may modify ("#") or refer to.
struct DefaultDefinition {
    std::string_view type;
    std::string_view name;
};

// The few of Tally's own definitions that are documented and that our add-on (or an obvious
// next step of it) uses. Tally holds thousands more; a reference to one not listed here is
// reported, and the definition is added here with where it is documented.
std::span<const DefaultDefinition> TallyDefaultDefinitions();

}  // namespace korvane::tdlcheck
