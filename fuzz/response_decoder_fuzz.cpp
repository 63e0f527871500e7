// The answer decoder: any cuts of the answer into chunks give the one-shot result, including
// where character references stand, the counts of references and '?', and a failure at the
// end.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "core/text/response_decoder.h"

namespace {

// What the one-shot run and the cut run must agree on: the text, the decoder's two counts, and
// whether Finish threw.
struct Decoded {
    std::string text;
    std::uint64_t asReferences = 0;
    std::uint64_t asQuestionMarks = 0;
    bool failed = false;
};

Decoded Decode(const char* contentType, std::string_view body, FuzzedDataProvider* cuts) {
    korvane::ResponseDecoder decoder(contentType);
    Decoded d;
    while (!body.empty()) {
        // With no cuts, the whole body is one chunk. With cuts, each chunk is 1 to 9 bytes, and 1
        // once the seed is spent, so n can exceed what is left.
        const std::size_t n =
            cuts != nullptr ? cuts->ConsumeIntegralInRange<std::size_t>(1, 9) : body.size();
        decoder.Feed(body.substr(0, n), d.text);
        // Clamped because n may be larger than the remaining body; the substr above clamps on its
        // own.
        body.remove_prefix(std::min(n, body.size()));
    }
    // A std::runtime_error from Finish is recorded as a failure instead of ending the run, and the
    // counts are still read afterwards.
    try {
        decoder.Finish(d.text);
    } catch (const std::runtime_error&) {
        d.failed = true;
    }
    d.asReferences = decoder.CharactersAsReferences();
    d.asQuestionMarks = decoder.CharactersAsQuestionMarks();
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One input value picks the header: empty, without a charset, UTF-16, quoted big-endian,
    // unspaced UTF-8, a single-byte charset, or an unknown name.
    static const char* const contentTypes[] = {
        "",
        "text/xml",
        "text/xml; charset=utf-16",
        "text/xml; charset=\"UTF-16BE\"",
        "text/xml;charset=utf-8",
        "text/xml; charset=windows-1252",
        "text/xml; charset=klingon",
    };
    FuzzedDataProvider input(data, size);
    const char* contentType = contentTypes[input.ConsumeIntegralInRange<std::size_t>(
        0, std::size(contentTypes) - 1)];
    const std::string cutSeed = input.ConsumeBytesAsString(input.ConsumeIntegralInRange(0, 64));
    const std::string body = input.ConsumeRemainingBytesAsString();

    const Decoded whole = Decode(contentType, body, nullptr);
    FuzzedDataProvider cuts(reinterpret_cast<const std::uint8_t*>(cutSeed.data()), cutSeed.size());
    const Decoded pieces = Decode(contentType, body, &cuts);
    // The texts are compared only when decoding succeeded; after a failure, only the flag and the
    // counts must match.
    if (whole.failed != pieces.failed || whole.asReferences != pieces.asReferences ||
        whole.asQuestionMarks != pieces.asQuestionMarks ||
        (!whole.failed && whole.text != pieces.text)) {
        std::abort();
    }
    return 0;
}
