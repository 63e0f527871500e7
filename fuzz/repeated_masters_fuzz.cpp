// The Day Book's repeated masters dropped from the raw answers before they are decoded: any
// answers, cut anywhere (odd cuts too), never crash the filter, and whenever the joined text of
// the unfiltered answers passes the XML check (an export then completes), the filtered answers
// join into the very same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "core/run/answer_joiner.h"
#include "fuzzed_answers.h"
#include "core/text/repeated_masters.h"
#include "core/text/xml_answer_check.h"

namespace {

// Each byte as one UTF-16LE unit, and back: the filter reads units, the joiner bytes.
std::string Widen(const std::string& bytes) {
    std::string units;
    for (const char c : bytes) {
        units.push_back(c);
        units.push_back('\0');
    }
    return units;
}

std::string Narrow(const std::string& units) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < units.size(); i += 2) bytes.push_back(units[i]);
    return bytes;
}

// The joined text, or nothing when the joiner refuses the answers.
bool Join(const std::vector<std::string>& answers, korvane::RepeatedMasterFilter* filter,
          const std::string& cutSeed, std::string& joined) {
    korvane::AnswerJoiner joiner([&joined](std::string_view text) { joined.append(text); });
    FuzzedDataProvider cuts(reinterpret_cast<const std::uint8_t*>(cutSeed.data()), cutSeed.size());
    try {
        for (std::size_t i = 0; i < answers.size(); ++i) {
            if (i == 0)
                joiner.BeginMasters();
            else
                joiner.BeginPiece(20240401, 20240430);
            std::string text = answers[i];
            if (filter != nullptr) {
                const std::string raw = Widen(answers[i]);
                std::string kept;
                filter->BeginAnswer();
                std::string_view rest(raw);
                while (!rest.empty()) {
                    const std::size_t n =
                        cuts.remaining_bytes() > 0
                            ? cuts.ConsumeIntegralInRange<std::size_t>(1, rest.size())
                            : rest.size();
                    filter->Feed(reinterpret_cast<const unsigned char*>(rest.data()), n, kept);
                    rest.remove_prefix(n);
                }
                filter->Finish(kept);
                text = Narrow(kept);
            }
            joiner.Feed(text);
            joiner.EndAnswer();
        }
        joiner.Finish();
    } catch (const korvane::JoinFailure&) {
        return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const FuzzedAnswers input(data, size);
    std::string whole;
    if (!Join(input.answers, nullptr, {}, whole)) return 0;
    korvane::XmlAnswerCheck check;
    if (!check.Feed(whole) || !check.Finish()) return 0;
    korvane::RepeatedMasterFilter filter;
    std::string filtered;
    if (!Join(input.answers, &filter, input.cutSeed, filtered) || filtered != whole) std::abort();
    return 0;
}
