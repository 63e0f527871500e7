/*
 * Writes the text to standard output and flushes it at once.
 */
#include <cstdio>

#include "app/program_info.h"

namespace korvane {

void WriteProgramInfo(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace korvane
