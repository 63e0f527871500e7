/*
 * Tests CheckTdl and RunTdlCheck against TDL snippets. One add-on must yield no problems, and a
 * second source mixing comments, strings, CRLF line ends, continuations and differently written
 * names must yield none too. A table of sources that each break one rule must report a given
 * message at a given line. A last test writes files to a temporary directory and checks
 * RunTdlCheck's exit codes and report lines.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tdl_check.h"

namespace korvane::tdlcheck {
namespace {

// A small add-on that Tally loads: a report over a filtered collection, with the menu item
// that shows it. Each bad case below breaks one thing of this kind.
constexpr const char* GoodAddOn = R"([#Menu: Gateway of Tally]
    Add : Item : Demo : Display : Demo

[Report: Demo]
    Form : Demo
[Form: Demo]
    Parts : Demo
[Part: Demo]
    Lines : Demo
    Repeat : Demo : Demo Ledgers
[Line: Demo]
    Fields : Demo Name, Demo Balance
[Field: Demo Name]
    Use : Name Field
    Set as : $Name
[Field: Demo Balance]
    Use : Amount Forex Field
    Set as : if $$IsEmpty:$ClosingBalance then 0 else $ClosingBalance
[Collection: Demo Ledgers]
    Type : Ledger
    Filter : DemoNotEmpty
[System: Formula]
    DemoNotEmpty : NOT $$IsEmpty:$Name
)";

// Passes when any problem at that line contains the fragment; other problems do not fail the case,
// so each bad case pins one expected message rather than the whole list.
bool Holds(const std::vector<Problem>& problems, int line, const std::string& fragment)
{
    for (const Problem& problem : problems) {
        if (problem.line == line && problem.message.find(fragment) != std::string::npos)
            return true;
    }
    return false;
}

// Writes one problem per line as "line: message", so "" means none were found and a failure prints
// every problem.
std::string Listed(const std::vector<Problem>& problems)
{
    std::ostringstream text;
    for (const Problem& problem : problems)
        text << problem.line << ": " << problem.message << '\n';
    return text.str();
}

TEST(TdlCheck, AcceptsAnAddOnThatTallyLoads)
{
    // The Use attributes name Name Field and Amount Forex Field, which the file does not define,
    // so passing requires the checker to find them among Tally's default definitions.
    EXPECT_EQ(Listed(CheckTdl(GoodAddOn)), "");
}

TEST(TdlCheck, ReadsCommentsStringsContinuationsAndNamesAsTallyDoes)
{
    const std::string source =
        "\xEF\xBB\xBF;; a comment line, with [brackets ( and a \" quote\r\n"
        "[Report: Shown]   ; the report\r\n"
        "    Form : SHOWN  /* names in any case,\r\n"
        "       a comment over lines */\r\n"
        "[Form:   Shown ]\r\n"
        "    Parts : Shown  Part\r\n"
        "[Part: Shown Part]\r\n"
        "    Lines : Shown Line, +\r\n"
        "            Shown Line Two\r\n"
        "[Line: Shown Line]\r\n"
        "    Fields : Shown Field\r\n"
        "      + , Shown Field\r\n"
        "[Line: Shown Line Two]\r\n"
        "    Fields : Shown Field\r\n"
        "[Field: Shown Field]\r\n"
        "    Set as : \"A; not a comment, (not a bracket\" + \"/* nor this */\"\r\n";
    EXPECT_EQ(Listed(CheckTdl(source)), "");
}

// One source that Tally would refuse, the line where the problem must be reported and a fragment
// of its message; what describes the case.
struct BadCase {
    const char* what;
    const char* source;
    int line;
    const char* message;
};

// gtest uses this to print the parameter, so failures show the case's description instead of raw
// bytes.
void PrintTo(const BadCase& bad, std::ostream* out)
{
    *out << bad.what;
}

class TdlCheckRefuses : public ::testing::TestWithParam<BadCase> {};

TEST_P(TdlCheckRefuses, WhatTallyWouldNotLoad)
{
    const BadCase& bad = GetParam();
    const std::vector<Problem> problems = CheckTdl(bad.source);
    EXPECT_TRUE(Holds(problems, bad.line, bad.message))
        << bad.what << ": expected at line " << bad.line << " \"" << bad.message
        << "\", got:\n" << Listed(problems);
}

const BadCase BadCases[] = {
    {"header without a colon", "[Report Demo]\n    Form : Demo\n", 1,
     "definition header does not parse"},
    {"header not closed", ";; first\n[Report: Demo\n", 2, "definition header does not parse"},
    {"misspelt type", "[Reprot: Demo]\n", 1, "unknown definition type 'Reprot'"},
    {"empty name", "[Report: ]\n", 1, "definition name is empty"},
    {"invalid name", "[Field: A:B]\n", 1, "invalid character ':'"},
    {"defined twice", "[Field: Demo]\n    Set as : 1\n[Field:  DEMO]\n", 3,
     "Field 'DEMO' is defined twice (first at line 1)"},
    {"modification of nothing", "[#Form: Nowhere]\n    Parts : Nowhere\n", 1,
     "#Form 'Nowhere' modifies a definition, which neither"},
    {"Use of nothing", "[Field: Demo]\n    Use : Nowhere Field\n", 2,
     "Use names Field 'Nowhere Field'"},
    {"Form of nothing", "[Report: Demo]\n    Form : Nowhere\n", 2, "Form names Form 'Nowhere'"},
    {"Part of nothing", "[Form: Demo]\n    Parts : Nowhere\n", 2, "Parts names Part 'Nowhere'"},
    {"Line of nothing", "[Part: Demo]\n    Lines : Nowhere\n", 2, "Lines names Line 'Nowhere'"},
    {"Field of nothing", "[Line: Demo]\n    Fields : Demo, Nowhere\n[Field: Demo]\n", 2,
     "Fields names Field 'Nowhere'"},
    {"Repeat over no collection",
     "[Part: Demo]\n    Lines : Demo\n    Repeat : Demo : Nowhere\n[Line: Demo]\n", 3,
     "Repeat names Collection 'Nowhere'"},
    {"Filter of no formula", "[Collection: Demo]\n    Type : Ledger\n    Filter : Nowhere\n", 3,
     "Filter names the formula 'Nowhere'"},
    {"menu item opening no report",
     "[#Menu: Gateway of Tally]\n    Add : Item : Demo : Display : Nowhere\n", 2,
     "Add names Report 'Nowhere'"},
    {"delayed Add of no part", "[#Form: Demo]\n    Add : Part : At Beginning : Nowhere\n"
     "[Form: Demo]\n", 2, "Add names Part 'Nowhere'"},
    {"unbalanced quote", "[Field: Demo]\n    Set as : \"Demo\n", 2, "unbalanced quote"},
    {"unbalanced bracket", "[Field: Demo]\n    Set as : ($$IsEmpty:$Name\n", 2,
     "unbalanced bracket: '(' is not closed"},
    {"bracket closing nothing", "[Field: Demo]\n    Set as : $Name)\n", 2,
     "unbalanced bracket: ')' closes nothing"},
    {"comment not closed", "[Field: Demo]\n/* from here\n    Set as : 1\n", 2,
     "a /* comment is not closed"},
    {"attribute before any definition", "    Set as : 1\n[Field: Demo]\n", 1,
     "attribute outside any definition"},
    {"line that is no attribute", "[Line: Demo]\n    Fields Demo\n", 2,
     "'Fields Demo' is not of the form Attribute : value"},
    {"line counted past comments and continuations",
     "/* a\n b */\n[Line: Demo]\n    Fields : Demo, +\n   Other\n[Field: Demo]\n"
     "    Set as : \"x\n",
     7, "unbalanced quote"},
};

INSTANTIATE_TEST_SUITE_P(OneFaultEach, TdlCheckRefuses, ::testing::ValuesIn(BadCases));

TEST(TdlCheckRun, WritesFileLineAndWhatIsWrong)
{
    // TempDir gives gtest's scratch directory; the subdirectory is removed at the end.
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "tdl-check";
    std::filesystem::create_directories(dir);
    const std::filesystem::path bad = dir / "bad.tdl";
    std::ofstream(bad) << "[Report: Demo]\n    Form : Demo\n\n    Title : \"Demo\n";
    const std::filesystem::path good = dir / "good.tdl";
    std::ofstream(good) << GoodAddOn;

    std::ostringstream report;
    // Returns 1 when there are problems; they are written in file order, each prefixed by the
    // path.
    EXPECT_EQ(RunTdlCheck(bad.string(), report), 1);
    EXPECT_EQ(report.str(), bad.string() + ":2: Form names Form 'Demo'" +
                                ", which neither this file nor Tally's default definitions hold\n" +
                                bad.string() + ":4: unbalanced quote: a string is not closed on" +
                                " its line\n");

    // Clears the stream so that the good file's check must add nothing to it.
    report.str("");
    EXPECT_EQ(RunTdlCheck(good.string(), report), 0);
    EXPECT_EQ(report.str(), "");

    // A missing file and a directory both give 2. report is not cleared between them, so both
    // "cannot be read" lines must build up in order.
    EXPECT_EQ(RunTdlCheck((dir / "missing.tdl").string(), report), 2);
    EXPECT_EQ(RunTdlCheck(dir.string(), report), 2);
    EXPECT_EQ(report.str(), (dir / "missing.tdl").string() + ": cannot be read\n" + dir.string() +
                                ": cannot be read\n");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace korvane::tdlcheck
