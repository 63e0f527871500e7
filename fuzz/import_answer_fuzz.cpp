// The strict reading of Tally's answer to an import: any bytes never crash it, and an answer
// that holds a LINEERROR, lacks or repeats a counter, or does not account for the objects is
// never taken as confirmed.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>
#include <libxml/parser.h>

#include "core/tally/import_request.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    xmlInitParser();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const auto sent = input.ConsumeIntegralInRange<std::uint64_t>(0, 200);
    const std::string answer = input.ConsumeRemainingBytesAsString();
    const korvane::ImportAnswer read = korvane::ReadImportAnswer(answer);
    const korvane::ImportVerdict verdict = korvane::JudgeImportAnswer(read, sent);
    using C = korvane::ImportCounters;
    if (verdict.confirmed &&
        (!read.lineErrors.empty() || read.counters.errors != 0 ||
         read.counters.exceptions != 0 || read.counters.Accounted() != sent || !read.hasCounters ||
         !read.repeatedCounter.empty() || !read.countersReadable || !read.Has(&C::errors) ||
         !read.Has(&C::exceptions)))
        std::abort();
    // Each distinct text is kept once, with how often it came.
    std::uint64_t counted = read.otherErrors;
    for (const auto& text : read.distinctErrors) counted += text.times;
    if (read.distinctErrors.size() > read.lineErrors.size() || counted < read.lineErrors.size())
        std::abort();
    return 0;
}
