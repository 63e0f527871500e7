#pragma once
// Test support: the objects of a Tally data-interchange text as an independent reader sees them
// (libxml2's tree parser), to compare exports and books object by object.
#include <map>
#include <string>

namespace korvane::e2e {

// Every element child of a TALLYMESSAGE, serialised by libxml2, keyed as Tally keys them
// (masters by type and NAME, vouchers by REMOTEID, else GUID).
struct Objects {
    std::map<std::string, std::string> masters;
    std::map<std::string, std::string> vouchers;
    std::map<std::string, int> masterKeys;   // how often each key occurs
    std::map<std::string, int> voucherKeys;
};

// Reads a whole text (encoding: as libxml2 names it, or nullptr for its own guess); a text that
// does not parse fails the test and gives no objects.
Objects ReadObjects(const std::string& bytes, const char* encoding);

// The keys on which two sets of objects differ, and how; empty when they are the same.
std::string Differences(const std::map<std::string, std::string>& books,
                        const std::map<std::string, std::string>& branch);

}  // namespace korvane::e2e
