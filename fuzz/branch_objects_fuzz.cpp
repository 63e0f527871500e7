// The import's reading of a branch file's text: any bytes, cut anywhere, never crash it, give
// the same objects as the whole text in one piece, and hand out no object beyond the bound.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "core/exportfile/branch_objects.h"

namespace {

std::vector<std::string> Scan(const std::string& text, const std::string& cutSeed) {
    std::vector<std::string> found;
    korvane::BranchObjectScanner scanner(
        [&](korvane::BranchObject&& o) {
            if (o.RequestBytes() > korvane::MaxObjectBytes) std::abort();
            found.push_back(o.type + '\0' + o.name + '\0' + o.number + '\0' + o.date + '\0' +
                            o.remoteId + '\0' + o.wrapper.Text() + '\0' + o.text);
        },
        true);
    FuzzedDataProvider cuts(reinterpret_cast<const std::uint8_t*>(cutSeed.data()), cutSeed.size());
    std::string_view rest(text);
    while (!rest.empty()) {
        const std::size_t n = cuts.remaining_bytes() > 0
                                  ? cuts.ConsumeIntegralInRange<std::size_t>(1, rest.size())
                                  : rest.size();
        scanner.Feed(rest.substr(0, n));
        rest.remove_prefix(n);
    }
    found.push_back(scanner.Company());
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string cutSeed = input.ConsumeBytesAsString(input.ConsumeIntegralInRange(0, 32));
    const std::string text = input.ConsumeRemainingBytesAsString();
    if (Scan(text, cutSeed) != Scan(text, {})) std::abort();
    // Shown to the user: any text decodes.
    (void)korvane::XmlTextToUtf8(text);
    return 0;
}
