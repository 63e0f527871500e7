#pragma once
#include <cstdint>

namespace korvane {

class InputFile;

// XXH3 (64 bits) of the file's bytes from its start, as SurveyBranchFile hashes them: read afresh,
// so that it tells whether the file still holds what was surveyed. Throws IoError.
std::uint64_t HashOfFile(InputFile& file);

}  // namespace korvane
