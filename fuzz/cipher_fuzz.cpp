// The cipher: deciphering gives back the text for any key, and the stream form over any cuts
// equals the one-shot form. A text may be stretched (copies of itself, each with another byte
// XORed in) past the size from which deciphering runs in lanes from guessed running words, so
// that the lanes, their failed guesses and their windows are fuzzed too.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "core/exportfile/cipher.h"

namespace {

std::string Stretched(const std::string& text, std::size_t length) {
    if (text.empty() || length <= text.size()) return text;
    std::string out;
    out.reserve(length);
    for (unsigned copy = 0; out.size() < length; ++copy) {
        for (const char c : text) out.push_back(static_cast<char>(c ^ static_cast<char>(copy)));
    }
    out.resize(length);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const korvane::CipherKey key{input.ConsumeIntegral<std::uint16_t>(),
                                 input.ConsumeIntegral<std::uint16_t>(),
                                 input.ConsumeIntegral<std::uint16_t>()};
    const std::size_t length = input.ConsumeBool()
                                   ? input.ConsumeIntegralInRange<std::size_t>(0, 150'000)
                                   : 0;
    const std::string cutSeed = input.ConsumeBytesAsString(input.ConsumeIntegralInRange(0, 64));
    const std::string text = Stretched(input.ConsumeRemainingBytesAsString(), length);

    const std::string enciphered = korvane::EncipherString(text, key);
    if (enciphered.size() != text.size()) std::abort();
    if (korvane::CipherString(enciphered, key, false) != text) std::abort();

    std::string buffer(text.size(), '\0');
    const auto* source = reinterpret_cast<const std::uint8_t*>(text.data());
    auto* target = reinterpret_cast<std::uint8_t*>(buffer.data());
    const auto length32 = static_cast<std::uint32_t>(text.size());
    if (!korvane::EncipherBuffer(source, length32, target, length32, key) || buffer != enciphered)
        std::abort();
    if (!korvane::DecipherBuffer(reinterpret_cast<const std::uint8_t*>(enciphered.data()),
                                 length32, target, length32, key) ||
        buffer != text)
        std::abort();

    // Cuts of a few bytes, or (with a long text) of up to tens of kilobytes.
    FuzzedDataProvider cuts(reinterpret_cast<const std::uint8_t*>(cutSeed.data()), cutSeed.size());
    const std::size_t longestCut = text.size() > 20'000 ? 70'000 : 9;
    for (const bool encipher : {true, false}) {
        korvane::StreamCipher stream(key, encipher);
        const std::string& from = encipher ? text : enciphered;
        std::string streamed;
        std::string_view rest(from);
        while (!rest.empty()) {
            const std::size_t n =
                std::min(rest.size(), cuts.ConsumeIntegralInRange<std::size_t>(1, longestCut));
            stream.Process(rest.substr(0, n), streamed);
            rest.remove_prefix(n);
        }
        if (streamed != (encipher ? enciphered : text)) std::abort();
    }
    return 0;
}
