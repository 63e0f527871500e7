// The cleaner: streaming over any cuts equals the one-shot form, which never grows the text.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "core/text/cleaner.h"

// The first bytes set the cut seed (up to 64 bytes) and the rest is the text. The cut sizes
// therefore come from a provider of their own and never use up the text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string cutSeed = input.ConsumeBytesAsString(input.ConsumeIntegralInRange(0, 64));
    const std::string text = input.ConsumeRemainingBytesAsString();

    const std::string whole = korvane::strip_invalid_xml(text);
    // Sized to the input, because the one-shot form never grows the text; the returned length then
    // trims the buffer.
    std::string into(text.size(), '\0');
    into.resize(korvane::strip_invalid_xml_to(text, into.data()));
    if (into != whole || whole.size() > text.size()) std::abort();

    FuzzedDataProvider cuts(reinterpret_cast<const std::uint8_t*>(cutSeed.data()), cutSeed.size());
    korvane::StreamingCleaner cleaner;
    std::string streamed;
    std::string_view rest(text);
    while (!rest.empty()) {
        // Chunks are 1 to 7 bytes. Once the seed runs out, the provider gives the minimum, 1, so
        // the rest of the text is fed byte by byte.
        const std::size_t n = std::min(rest.size(), cuts.ConsumeIntegralInRange<std::size_t>(1, 7));
        cleaner.Feed(rest.substr(0, n), streamed);
        rest.remove_prefix(n);
    }
    // Finish is passed the output and may still append to it, so the comparison has to come after
    // it.
    cleaner.Finish(streamed);
    if (streamed != whole) std::abort();
    return 0;
}
