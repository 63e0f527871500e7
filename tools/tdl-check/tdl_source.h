#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace korvane::tdlcheck {

// Something Tally would refuse when it loads the file, at a line of that file (1-based).
struct Problem {
    int line = 0;
    std::string message;
};

// One statement of a TDL file: a definition header or an attribute, with its comments removed,
// the lines it continues onto ("+") joined, and blanks trimmed. `line` is where it starts.
struct Statement {
    int line = 0;
    std::string text;
};

struct SourceStatements {
    std::vector<Statement> statements;
    std::vector<Problem> problems;  // unbalanced quotes and brackets, unclosed comments
};

// Splits TDL source into statements. Comments run from ";" to the end of the line or between
// "/*" and "*/"; neither counts inside a double-quoted string. A string ends on its own line
// (TDL has no escape for a quote in a string). A statement continues onto the next line when it
// ends in "+" or the next line begins with one.
SourceStatements ReadStatements(std::string_view source);

// The text without blanks (spaces, tabs, line ends) at either end.
std::string_view Trim(std::string_view text);

// Calls visit(c) for each character of text that is not inside a double-quoted string.
template <typename Visit>
void ForEachOutsideQuotes(std::string_view text, Visit visit)
{
    bool quoted = false;
    for (char c : text) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted)
            visit(c);
    }
}

}  // namespace korvane::tdlcheck
