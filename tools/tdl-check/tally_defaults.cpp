#include "tally_defaults.h"

#include <array>

namespace korvane::tdlcheck {
namespace {

constexpr std::array<DefaultDefinition, 5> Defaults = {{
    // The main menu. Tally's developer reference modifies it in its own samples:
    // "[#Menu: Gateway of Tally] Add : Item : ... : Display : ..." (help.tallysolutions.com,
    // Form definition page, Form_Sample.txt).
    {"Menu", "Gateway of Tally"},
    // Tally's text field; "Use : Name Field" in the TDL Reference Manual (Tally Solutions,
    // chapter "Writing Remote Compliant TDL Reports", repeating lines over a collection).
    {"Field", "Name Field"},
    // Tally's amount field; "Use : Amount Forex Field" in the same example.
    {"Field", "Amount Forex Field"},
    // Tally's collection of ledgers; modified as "[#Collection : Ledger]" in the same example.
    {"Collection", "Ledger"},
    // Tally's trial balance, which its developer reference asks for by name over XML (Case
    // Study I, XML request and response formats: "<ID>Trial Balance</ID>").
    {"Report", "Trial Balance"},
}};

}  // namespace

std::span<const DefaultDefinition> TallyDefaultDefinitions()
{
    return Defaults;
}

}  // namespace korvane::tdlcheck
