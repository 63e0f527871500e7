// The cipher: deciphering gives back the text for any key, and the stream form over any cuts
// equals the one-shot form.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "core/exportfile/cipher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const korvane::CipherKey key{input.ConsumeIntegral<std::uint16_t>(),
                                 input.ConsumeIntegral<std::uint16_t>(),
                                 input.ConsumeIntegral<std::uint16_t>()};
    const std::string cutSeed = input.ConsumeBytesAsString(input.ConsumeIntegralInRange(0, 64));
    const std::string text = input.ConsumeRemainingBytesAsString();

    const std::string enciphered = korvane::EncipherString(text, key);
    if (enciphered.size() != text.size()) std::abort();
    if (korvane::CipherString(enciphered, key, false) != text) std::abort();

    std::string buffer(text.size(), '\0');
    const auto* source = reinterpret_cast<const std::uint8_t*>(text.data());
    auto* target = reinterpret_cast<std::uint8_t*>(buffer.data());
    const auto length = static_cast<std::uint32_t>(text.size());
    if (!korvane::EncipherBuffer(source, length, target, length, key) || buffer != enciphered)
        std::abort();

    FuzzedDataProvider cuts(reinterpret_cast<const std::uint8_t*>(cutSeed.data()), cutSeed.size());
    for (const bool encipher : {true, false}) {
        korvane::StreamCipher stream(key, encipher);
        const std::string& from = encipher ? text : enciphered;
        std::string streamed;
        std::string_view rest(from);
        while (!rest.empty()) {
            const std::size_t n =
                std::min(rest.size(), cuts.ConsumeIntegralInRange<std::size_t>(1, 9));
            stream.Process(rest.substr(0, n), streamed);
            rest.remove_prefix(n);
        }
        if (streamed != (encipher ? enciphered : text)) std::abort();
    }
    return 0;
}
