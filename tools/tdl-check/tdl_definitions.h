#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "tdl_source.h"

namespace korvane::tdlcheck {

// What the character before a definition's type says: a new definition, "#" a modification of
// one that exists, "!" an optional one (switched on by Option:), "*" one that starts afresh.
enum class DefinitionKind { New, Modification, Optional, Reinitialisation };

struct Attribute {
    int line = 0;
    std::string name;   // as written, trimmed
    std::string value;  // everything after the first ":", trimmed
};

struct Definition {
    int line = 0;
    DefinitionKind kind = DefinitionKind::New;
    std::string type;  // as written, trimmed
    std::string name;
    std::vector<Attribute> attributes;
};

struct ParsedDefinitions {
    std::vector<Definition> definitions;
    std::vector<Problem> problems;  // headers and attributes that do not parse
};

// Reads statements as "[Type: Name]" headers, each followed by its "Attribute : value" lines.
ParsedDefinitions ParseDefinitions(const std::vector<Statement>& statements);

// The form in which Tally compares names: letters in one case, runs of blanks as one blank.
std::string NormalName(std::string_view name);

// Splits a value at the separator (":" or ","), outside strings and brackets; parts trimmed.
std::vector<std::string> SplitValue(std::string_view value, char separator);

}  // namespace korvane::tdlcheck
