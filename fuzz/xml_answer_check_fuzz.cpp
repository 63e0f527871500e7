// The XML check of an answer: any bytes, cut anywhere, never crash or hang it, and it never
// loads anything: an attempt to read a file or fetch a URL ends the run as a finding.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include "core/text/xml_answer_check.h"

namespace {

// Every external load of libxml2 (files, URLs, DTDs, entities) goes through this loader.
xmlParserInputPtr RefuseEveryLoad(const char* url, const char* /*id*/, xmlParserCtxtPtr) {
    std::fprintf(stderr, "the XML check tried to load %s\n", url != nullptr ? url : "(null)");
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    xmlInitParser();
    xmlSetExternalEntityLoader(RefuseEveryLoad);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string cutSeed = input.ConsumeBytesAsString(input.ConsumeIntegralInRange(0, 32));
    const std::string text = input.ConsumeRemainingBytesAsString();

    FuzzedDataProvider cuts(reinterpret_cast<const std::uint8_t*>(cutSeed.data()), cutSeed.size());
    korvane::XmlAnswerCheck check;
    std::string_view rest(text);
    while (!rest.empty()) {
        const std::size_t n =
            cuts.remaining_bytes() > 0
                ? std::min(rest.size(), cuts.ConsumeIntegralInRange<std::size_t>(1, 4096))
                : rest.size();
        check.Feed(rest.substr(0, n));
        rest.remove_prefix(n);
    }
    check.Finish();
    if (check.Failed() && check.ErrorReason().empty()) std::abort();
    return 0;
}
