#include "tdl_source.h"

#include <cctype>
#include <optional>

namespace korvane::tdlcheck {
namespace {

// Brackets must close on the statement that opens them, outside strings.
void CheckBrackets(const Statement& statement, std::vector<Problem>& problems)
{
    // open is a stack of unmatched opening brackets; wrong keeps only the first problem, and later
    // characters are then ignored.
    std::string open;
    std::optional<std::string> wrong;
    ForEachOutsideQuotes(statement.text, [&](char c) {
        if (wrong)
            return;
        if (c == '(' || c == '[') {
            open.push_back(c);
        } else if (c == ')' || c == ']') {
            const char expected = c == ')' ? '(' : '[';
            if (open.empty() || open.back() != expected)
                wrong = std::string("unbalanced bracket: '") + c + "' closes nothing that is open";
            else
                open.pop_back();
        }
    });
    // With nothing mismatched, the innermost bracket still open is named: "($$IsEmpty:$Name"
    // reports that '(' is not closed.
    if (!wrong && !open.empty())
        wrong = std::string("unbalanced bracket: '") + open.back() + "' is not closed";
    if (wrong)
        problems.push_back({statement.line, *wrong});
}

}  // namespace

std::string_view Trim(std::string_view text)
{
    // The unsigned char parameter keeps std::isspace defined for bytes above 127; '\r' counts as
    // blank, so CRLF line ends are trimmed away.
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

SourceStatements ReadStatements(std::string_view source)
{
    SourceStatements result;
    // A UTF-8 byte order mark is skipped so that it does not become part of the first statement.
    if (source.substr(0, 3) == "\xEF\xBB\xBF")
        source.remove_prefix(3);

    bool in_block_comment = false;
    int block_comment_line = 0;
    // The statement read last stays open until the next one starts, since a line that begins
    // with "+" continues it.
    std::optional<Statement> open;
    bool open_continues = false;  // it ended in "+"
    const auto close = [&] {
        if (!open)
            return;
        open->text = std::string(Trim(open->text));
        if (!open->text.empty()) {
            CheckBrackets(*open, result.problems);
            result.statements.push_back(std::move(*open));
        }
        open.reset();
    };

    int line_number = 0;
    // Using <= means a last line without '\n' is still read; a source that ends in '\n' adds one
    // empty line, which is skipped.
    for (std::size_t start = 0; start <= source.size();) {
        ++line_number;
        std::size_t end = source.find('\n', start);
        if (end == std::string_view::npos)
            end = source.size();
        const std::string_view line = source.substr(start, end - start);
        start = end + 1;

        // The line without its comments; strings are kept with their quotes.
        std::string code;
        bool quoted = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            const bool star_next = i + 1 < line.size() && line[i + 1] == '*';
            const bool slash_next = i + 1 < line.size() && line[i + 1] == '/';
            if (in_block_comment) {
                if (c == '*' && slash_next) {
                    in_block_comment = false;
                    ++i;
                }
            } else if (quoted) {
                code.push_back(c);
                // Any quote ends the string, since TDL has no escape for one.
                quoted = c != '"';
            } else if (c == '"') {
                code.push_back(c);
                quoted = true;
            } else if (c == ';') {
                break;
            } else if (c == '/' && star_next) {
                in_block_comment = true;
                block_comment_line = line_number;
                ++i;
            } else {
                code.push_back(c);
            }
        }
        // Reported at this physical line, not at the line where the statement started.
        if (quoted) {
            result.problems.push_back(
                {line_number, "unbalanced quote: a string is not closed on its line"});
            code.push_back('"');  // so that the rest of the statement is read as code again
        }

        std::string_view text = Trim(code);
        // Blank and comment-only lines neither start nor close a statement, so a "+" continuation
        // can reach past them.
        if (text.empty())
            continue;
        // "Lines : Shown Line, +" followed by "Shown Line Two" joins to "Lines : Shown Line, Shown
        // Line Two": the '+' is removed from whichever end holds it, and one space is put between
        // the two pieces.
        const bool joins = open && (open_continues || text.front() == '+');
        if (joins) {
            if (text.front() == '+')
                text = Trim(text.substr(1));
            open->text += ' ';
        } else {
            close();
            open = Statement{line_number, {}};
        }
        // A line that was only "+" leaves text empty and still continues the statement.
        open_continues = text.empty() || text.back() == '+';
        if (!text.empty() && open_continues)
            text.remove_suffix(1);
        open->text += text;
    }
    close();
    if (in_block_comment)
        result.problems.push_back({block_comment_line, "a /* comment is not closed"});
    return result;
}

}  // namespace korvane::tdlcheck
