#pragma once
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tdl_source.h"

namespace korvane::tdlcheck {

// What Tally would refuse when it loads this TDL source, in the order of the file: definition
// headers that do not parse, definitions made twice, modifications ("#") of definitions and
// references (Use, Form, Part, Line, Field, Repeat, Explode, Local, Collection, MultiObjects,
// menu items, Filter formulas) to definitions that neither the file nor Tally's documented
// default definitions hold, unbalanced quotes and brackets.
std::vector<Problem> CheckTdl(std::string_view source);

// Checks the file at path and writes each problem to report as "path:line: what is wrong".
// Returns 0 when there is none, 1 when there are problems, 2 when the file cannot be read.
int RunTdlCheck(const std::string& path, std::ostream& report);

}  // namespace korvane::tdlcheck
