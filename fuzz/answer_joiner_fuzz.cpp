// The joining of Tally's own reports: any answers, cut anywhere, never crash
// the joiner and give the same joined text and the same verdict (facts, or the
// kind of failure) as the answers fed whole; every voucher of a piece that is
// joined lies within its days.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "core/run/answer_joiner.h"
#include "fuzzed_answers.h"

namespace {

std::string Join(const std::vector<std::string>& answers, const std::string& cutSeed) {
    std::string joined;
    korvane::AnswerJoiner joiner([&joined](std::string_view text) { joined.append(text); });
    FuzzedDataProvider cuts(reinterpret_cast<const std::uint8_t*>(cutSeed.data()), cutSeed.size());
    for (std::size_t i = 0; i < answers.size(); ++i) {
        if (i == 0)
            joiner.BeginMasters();
        else
            joiner.BeginPiece(20240401, 20240430);
        try {
            std::string_view rest(answers[i]);
            while (!rest.empty()) {
                const std::size_t n = cuts.remaining_bytes() > 0
                                          ? cuts.ConsumeIntegralInRange<std::size_t>(1, rest.size())
                                          : rest.size();
                joiner.Feed(rest.substr(0, n));
                rest.remove_prefix(n);
            }
            const korvane::AnswerFacts facts = joiner.EndAnswer();
            joined += "\n#" + std::to_string(facts.newMasters) + "/" +
                      std::to_string(facts.vouchers) + "/" + std::to_string(facts.countable);
        } catch (const korvane::JoinFailure& failure) {
            // A failure may show at another cut only as the same failure.
            return "failure " + std::to_string(static_cast<int>(failure.kind)) + " " +
                   std::to_string(failure.day);
        }
    }
    joiner.Finish();
    return joined;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const FuzzedAnswers input(data, size);
    if (Join(input.answers, input.cutSeed) != Join(input.answers, {})) std::abort();
    return 0;
}
