/*
 * Turns the statements that ReadStatements yields into definitions: each "[Type: Name]" header
 * becomes a Definition with its kind, and each later "Attribute : value" statement is attached to
 * the most recent header that parsed. Headers and attributes that fail to parse become Problems
 * instead. NormalName gives the case- and blank-insensitive form used to compare types and names,
 * and SplitValue cuts attribute values into parts outside strings and brackets.
 */
#include "tdl_definitions.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace korvane::tdlcheck {
namespace {

// The definition types of TDL.
constexpr std::array KnownTypes = {
    "border", "button", "collection", "color", "field", "form", "function", "import file",
    "import object", "include", "key", "line", "menu", "object", "part", "report", "resource",
    "style", "system", "table", "variable",
};

std::string Trimmed(std::string_view text)
{
    return std::string(Trim(text));
}

// Reads "[Type: Name]"; a message when the header is not of that form.
std::string ReadHeader(std::string_view text, Definition& definition)
{
    // Requires exactly one '[' and one ']', with the ']' last, so "[Report: Demo" and "[A]]" both
    // fail here. text is never empty because ParseDefinitions only passes statements that begin
    // with '['.
    if (text.back() != ']' || std::count(text.begin(), text.end(), ']') != 1 ||
        std::count(text.begin(), text.end(), '[') != 1)
        return "definition header does not parse: expected [Type: Name]";
    // Drops the first and last characters, which the check above and the caller make '[' and ']'.
    text = text.substr(1, text.size() - 2);
    const std::string inner = Trimmed(text);
    std::string_view rest = inner;
    if (!rest.empty()) {
        switch (rest.front()) {
        case '#': definition.kind = DefinitionKind::Modification; break;
        case '!': definition.kind = DefinitionKind::Optional; break;
        case '*': definition.kind = DefinitionKind::Reinitialisation; break;
        default: break;
        }
        // kind starts as New, so only a marker character is consumed: for "[#Menu: Gateway of
        // Tally]" the '#' sets Modification and is dropped, leaving "Menu: Gateway of Tally".
        if (definition.kind != DefinitionKind::New)
            rest.remove_prefix(1);
    }
    // The first colon splits type from name, so "Field: A:B" gives the name "A:B", which the
    // character check below refuses.
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos)
        return "definition header does not parse: expected [Type: Name]";
    definition.type = Trimmed(rest.substr(0, colon));
    definition.name = Trimmed(rest.substr(colon + 1));
    if (definition.type.empty())
        return "definition type is empty";
    // Matched in normal form, so "REPORT" or "Import   File" count as known types.
    const std::string type = NormalName(definition.type);
    if (std::find(KnownTypes.begin(), KnownTypes.end(), type) == KnownTypes.end())
        return "unknown definition type '" + definition.type + "'";
    if (definition.name.empty())
        return "definition name is empty";
    for (char c : definition.name) {
        if (c == ':' || c == '"' || c == '[' || c == ']')
            return "definition name '" + definition.name + "' holds the invalid character '" + c +
                   "'";
    }
    return {};
}

}  // namespace

std::string NormalName(std::string_view name)
{
    std::string normal;
    bool blank = false;
    // Each run of blanks becomes one space, written only before the next non-blank, so "  Shown
    // PART " becomes "shown part".
    for (unsigned char c : Trimmed(name)) {
        if (std::isspace(c)) {
            blank = true;
            continue;
        }
        if (blank)
            normal.push_back(' ');
        blank = false;
        normal.push_back(static_cast<char>(std::tolower(c)));
    }
    return normal;
}

std::vector<std::string> SplitValue(std::string_view value, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    int depth = 0;
    bool quoted = false;
    for (char c : value) {
        // A quote toggles string state and stays in the part; brackets inside a string leave depth
        // unchanged.
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && (c == '(' || c == '['))
            ++depth;
        else if (!quoted && (c == ')' || c == ']'))
            --depth;
        // Splits only at top level: with ':' the value "Item : Demo : Display : Demo" gives four
        // parts, while "(a:b)" stays whole.
        if (c == separator && !quoted && depth == 0) {
            parts.push_back(Trimmed(part));
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    // The last part is always pushed, so an empty value yields one empty part and "a," yields "a"
    // and "".
    parts.push_back(Trimmed(part));
    return parts;
}

ParsedDefinitions ParseDefinitions(const std::vector<Statement>& statements)
{
    ParsedDefinitions result;
    bool in_definition = false;   // attributes go to the last definition
    bool after_bad_header = false;  // attributes of a header that did not parse are not counted
    for (const Statement& statement : statements) {
        // front() is valid because ReadStatements never stores an empty statement.
        if (statement.text.front() == '[') {
            Definition definition;
            definition.line = statement.line;
            std::string problem = ReadHeader(statement.text, definition);
            // A good header opens a definition; a bad one makes the attributes under it be
            // dropped, so one bad header yields one problem, not one per line.
            in_definition = problem.empty();
            after_bad_header = !in_definition;
            if (in_definition)
                result.definitions.push_back(std::move(definition));
            else
                result.problems.push_back({statement.line, std::move(problem)});
            continue;
        }
        const std::size_t colon = statement.text.find(':');
        // Checked before in_definition, so a line with no colon, or nothing before its colon, is
        // reported even under a bad header.
        if (colon == std::string::npos || Trimmed(statement.text.substr(0, colon)).empty()) {
            result.problems.push_back(
                {statement.line, "'" + statement.text + "' is not of the form Attribute : value"});
            continue;
        }
        // Only attributes that come before any header are reported here; those after a bad header
        // are dropped without a problem.
        if (!in_definition) {
            if (!after_bad_header)
                result.problems.push_back({statement.line, "attribute outside any definition"});
            continue;
        }
        // The value keeps everything after the first colon, so "Set as : if $$IsEmpty:$X" keeps
        // its inner colon.
        result.definitions.back().attributes.push_back(
            {statement.line, Trimmed(statement.text.substr(0, colon)),
             Trimmed(statement.text.substr(colon + 1))});
    }
    return result;
}

}  // namespace korvane::tdlcheck
