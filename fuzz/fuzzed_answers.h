#pragma once
// The input of the fuzz targets that join answers: a seed for where the answers are cut, then
// up to three answers (the masters' answer and two pieces).
#include <cstdint>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

struct FuzzedAnswers {
    std::string cutSeed;
    std::vector<std::string> answers;

    FuzzedAnswers(const std::uint8_t* data, std::size_t size) {
        FuzzedDataProvider input(data, size);
        cutSeed = input.ConsumeBytesAsString(input.ConsumeIntegralInRange(0, 32));
        for (int i = 0; i < 3 && input.remaining_bytes() > 0; ++i)
            answers.push_back(input.ConsumeRandomLengthString(1 << 16));
    }
};
