// korvane-cli inspect as a separate process on files made by a real export against the stand-in
// Tally: what a whole file holds, the damage that transfer and wrong keys do, usage errors.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_process.h"
#include "core/exportfile/cipher.h"
#include "scratch_dir.h"
#include "standin_process.h"

namespace korvane::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using korvane::testing::StandinProcess;

// A company whose name Windows-1252 cannot hold: the export keeps it as character references.
const std::string Company = "\xE0\xA4\x95\xE0\xA5\x8B\xE0\xA4\xB0\xE0\xA5\x8D\xE0\xA4\xB5"
                            "\xE0\xA5\x87\xE0\xA4\xA8 \xE2\x82\xB9 Traders";

class CliInspect : public ::testing::Test {
protected:
    void SetUp() override {
        work_ = dir_ / "work";
        files_ = dir_ / "files";
        fs::create_directory(work_);
        fs::create_directory(files_);
    }

    // Exports the stand-in's books into files_/name; returns the count the export printed.
    std::uint64_t Export(const std::string& name) {
        StandinProcess tally(TALLY_STANDIN_PATH,
                             {"--seed", "11", "--vouchers", "60", "--company", Company});
        // The period runs from 1 April 2024 to 31 March 2025, written day/month/year; the first
        // test checks every voucher date falls inside it.
        const CliResult r = RunCli(work_, {"export", "--from", "1/4/2024", "--to", "31/3/2025",
                                           "--out", files_ / name, "--port",
                                           std::to_string(tally.Port())});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::smatch count;
        const std::string out = r.out;
        // The export's summary carries its voucher count in brackets, so an output holding "[57
        // nos]" yields 57.
        EXPECT_TRUE(std::regex_search(out, count, std::regex(R"(\[(\d+) nos\])"))) << out;
        // If the pattern is missing, the failure is already recorded and 0 is returned; callers
        // that need vouchers assert a positive count.
        return count.empty() ? 0 : std::stoull(count[1]);
    }

    // Deciphers an export through the CLI itself and returns the plain text. The temporary file is
    // removed so that later calls can reuse its name.
    std::string Plain(const std::string& name) {
        const CliResult r = RunCli(work_, {"decipher", files_ / name, dir_ / "plain.xml"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::string plain = ReadFile(dir_ / "plain.xml");
        fs::remove(dir_ / "plain.xml");
        return plain;
    }

    test_support::ScratchDir dir_{"korvane-e2e-inspect"};
    fs::path work_, files_;
};

// The masters of a plain export text by a scan of its own: the name of the element that opens
// each TALLYMESSAGE, vouchers left out, in the order in which each name first occurs.
std::string ExpectedMastersJson(const std::string& plain, std::uint64_t& total) {
    // A vector rather than a map keeps the names in first-seen order, which the expected JSON must
    // follow.
    std::vector<std::pair<std::string, int>> masters;
    // Captures the first element name inside each TALLYMESSAGE, skipping its attributes and any
    // whitespace: "<TALLYMESSAGE x='1'>\n <LEDGER NAME='A'>" captures LEDGER.
    const std::regex opening(R"(<TALLYMESSAGE[^>]*>\s*<([A-Za-z_][\w.:-]*))");
    total = 0;
    for (auto it = std::sregex_iterator(plain.begin(), plain.end(), opening);
         it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1];
        if (name == "VOUCHER") continue;
        ++total;
        auto found = std::find_if(masters.begin(), masters.end(),
                                  [&](const auto& m) { return m.first == name; });
        // For the names LEDGER, GROUP, LEDGER this gives [(LEDGER,2),(GROUP,1)] and a total of 3.
        if (found == masters.end()) masters.emplace_back(name, 1);
        else ++found->second;
    }
    // Built without spaces, e.g. "masters":{"LEDGER":2,"GROUP":1}, because the whole JSON line is
    // compared byte for byte.
    std::string json = "\"masters\":{";
    for (std::size_t i = 0; i < masters.size(); ++i)
        json += (i > 0 ? ",\"" : "\"") + masters[i].first +
                "\":" + std::to_string(masters[i].second);
    return json + "}";
}

// The earliest and latest <DATE> of the text; in the stand-in's books only vouchers have one.
std::pair<std::string, std::string> DateRange(const std::string& plain) {
    // Both strings stay empty if the text has no DATE element.
    std::string first, last;
    const std::regex date(R"(<DATE>(\d{8})</DATE>)");
    for (auto it = std::sregex_iterator(plain.begin(), plain.end(), date);
         it != std::sregex_iterator(); ++it) {
        const std::string d = (*it)[1];
        // Comparing strings is enough because every match is exactly eight digits, so lexical
        // order equals numeric order.
        if (first.empty() || d < first) first = d;
        if (last.empty() || d > last) last = d;
    }
    return {first, last};
}

// The decimal references above U+00FF in a plain export text, by a scan of its own.
std::uint64_t ReferencesAboveLatin1(const std::string& plain) {
    std::uint64_t n = 0;
    // Only decimal references are matched, not hexadecimal ones. The 1–8 digit limit keeps stoul
    // in range.
    const std::regex reference(R"(&#(\d{1,8});)");
    for (auto it = std::sregex_iterator(plain.begin(), plain.end(), reference);
         it != std::sregex_iterator(); ++it) {
        // Given "&#2325;&#233;", only the first counts, since 233 is not above 255.
        if (std::stoul((*it)[1]) > 0xFF) ++n;
    }
    return n;
}

// Every expected value is derived independently from the deciphered text, so inspect's counts are
// checked against a second scan, not against themselves.
TEST_F(CliInspect, WholeExportGivesTheCountsTheExportPrintedAndItsPeriod) {
    const std::uint64_t vouchers = Export("BranchData.dat");
    ASSERT_GT(vouchers, 0u);
    const fs::path file = files_ / "BranchData.dat";
    const std::string plain = Plain("BranchData.dat");
    std::uint64_t masterCount = 0;
    const std::string masters = ExpectedMastersJson(plain, masterCount);
    ASSERT_GT(masterCount, 0u);
    const auto [first, last] = DateRange(plain);
    ASSERT_FALSE(first.empty());
    // These are string comparisons on YYYYMMDD dates.
    EXPECT_GE(first, "20240401");
    EXPECT_LE(last, "20250331");
    const std::uint64_t references = ReferencesAboveLatin1(plain);
    ASSERT_GT(references, 0u);

    const CliResult json = RunCli(work_, {"inspect", file, "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.err, "");
    // The JSON form is pinned exactly: key order, the company name as UTF-8, and one trailing
    // newline.
    EXPECT_EQ(json.out,
              "{\"file\":\"" + file.string() + "\",\"size\":" +
                  std::to_string(fs::file_size(file)) +
                  ",\"state\":\"whole\",\"whole\":true,\"envelopes\":1,\"vouchers\":" +
                  std::to_string(vouchers) + ",\"masterCount\":" + std::to_string(masterCount) +
                  "," + masters + ",\"firstVoucherDate\":\"" + first +
                  "\",\"lastVoucherDate\":\"" + last + "\",\"company\":\"" + Company +
                  "\",\"charactersAsReferences\":" + std::to_string(references) + "}\n");

    const CliResult text = RunCli(work_, {"inspect", file});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    // The Masters and Voucher dates lines are checked only up to their opening parenthesis, so the
    // per-name detail inside is left free.
    EXPECT_THAT(text.OutLines(),
                ::testing::ElementsAre(
                    "File: " + file.string(),
                    "Size: " + std::to_string(fs::file_size(file)) + " bytes", "State: whole",
                    "Envelopes: 1", "Vouchers: " + std::to_string(vouchers),
                    StartsWith("Masters: " + std::to_string(masterCount) + " ("),
                    StartsWith("Voucher dates: " + first + " to " + last + " ("),
                    "Company: " + Company,
                    "Characters kept as references: " + std::to_string(references)));
    // Nothing is written: no plain text, no temporary file, anywhere the command could reach.
    EXPECT_THAT(Listing(files_), ::testing::ElementsAre("BranchData.dat"));
    // An empty working directory shows no temporary or output file was created next to where the
    // CLI ran.
    EXPECT_TRUE(Listing(work_).empty());
}

TEST_F(CliInspect, DamagedFilesEndWithSixAndTheirReasonAndNothingWritten) {
    Export("BranchData.dat");
    const std::string whole = ReadFile(files_ / "BranchData.dat");
    const std::string plain = Plain("BranchData.dat");
    // Dropping the last 1000 bytes removes the final CR LF, which inspect reports as cut-short
    // before any parsing.
    const std::string cutShort = whole.substr(0, whole.size() - 1000);
    // Restoring CR LF on the truncated bytes passes the framing check, so the damage surfaces only
    // when the XML is parsed.
    std::string changed = whole;
    // Flipping one bit of the middle byte leaves the length and ending intact but corrupts the
    // deciphered text.
    changed[changed.size() / 2] ^= 0x20;
    const std::string notWellFormed = "The file is damaged, or was enciphered with another key.";
    const struct {
        const char* name;
        std::string bytes;
        const char* state;
        std::string message;
    } cases[] = {
        {"cut-short.dat", cutShort, "cut-short", "does not end in CR LF"},
        {"cut-short-crlf.dat", cutShort + "\r\n", "not-well-formed", notWellFormed},
        {"byte-changed.dat", changed, "not-well-formed", notWellFormed},
        {"other-key.dat", EncipherString(plain, CipherKey{0x6A4D, 0x3C29, 0x1234}) + "\r\n",
         "not-well-formed", notWellFormed},
    };
    // Tracks every file expected in files_; sorted so the ordered comparison below matches the
    // listing.
    std::vector<std::string> names{"BranchData.dat"};
    for (const auto& c : cases) {
        WriteFile(files_ / c.name, c.bytes);
        names.push_back(c.name);
    }
    std::sort(names.begin(), names.end());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliResult text = RunCli(work_, {"inspect", files_ / c.name});
        // Damage ends with exit 6, yet the text report is still printed with its state.
        EXPECT_EQ(text.exitCode, 6);
        EXPECT_THAT(text.out, HasSubstr("State: damaged\n"));
        EXPECT_THAT(text.err, HasSubstr(c.message));
        // Only parse failures carry a parser position; a cut-short file is refused before parsing.
        if (c.message == notWellFormed) {
            // The parser's reason and position follow the message.
            EXPECT_THAT(text.err, ::testing::ContainsRegex("\nline [1-9][0-9]*, column [0-9]+: ."));
        }
        const CliResult json = RunCli(work_, {"inspect", "--json", files_ / c.name});
        EXPECT_EQ(json.exitCode, 6);
        // The JSON state names the kind of damage (cut-short or not-well-formed), where the text
        // form says only damaged.
        EXPECT_THAT(json.out, HasSubstr(std::string("\"state\":\"") + c.state +
                                        "\",\"whole\":false"));
        // Checked inside the loop so a stray write by any single inspect fails that case.
        EXPECT_THAT(Listing(files_), ::testing::ElementsAreArray(names));
        EXPECT_TRUE(Listing(work_).empty());
    }
}

// Files that no export writes, made to cost the parser time in the square of their size or
// memory without bound: each is refused with the message of its bound, within 64 MiB.
TEST_F(CliInspect, HostileFilesEndWithSixAndTheirBoundsMessage) {
    // Concatenates part(0) to part(n-1).
    const auto repeat = [](int n, const std::function<std::string(int)>& part) {
        std::string text;
        for (int i = 0; i < n; ++i) text += part(i);
        return text;
    };
    const struct {
        const char* name;
        std::function<std::string()> plain;
        std::string reason;
    } cases[] = {
        {"nested elements that declare 999 prefixes each",
         [&] {
             // Twenty nested A elements each declare 999 prefixes. Each prefix is numbered
             // level*1000+i (level 2, i 5 gives p2005), so none repeats across levels. 2000 B
             // elements then sit in the innermost scope.
             return "<ENVELOPE>" + repeat(20, [&](int level) {
                        return "<A" + repeat(999, [level](int i) {
                                   return " xmlns:p" + std::to_string(level * 1000 + i) + "='u'";
                               }) + ">";
                    }) + repeat(2000, [](int) { return std::string("<B/>"); }) +
                    repeat(20, [](int) { return std::string("</A>"); }) + "</ENVELOPE>";
         },
         "More than 64 namespace declarations in scope are not allowed in a Tally answer"},
        {"150,000 distinct element names",
         [&] {
             // The names N0 to N149999 are all distinct, 50,000 past the bound the message states.
             return "<ENVELOPE>" +
                    repeat(150'000, [](int i) { return "<N" + std::to_string(i) + "/>"; }) +
                    "</ENVELOPE>";
         },
         "More than 100000 distinct names are not allowed in a Tally answer"},
        {"an element name of 11 MB",
         [] { return "<ENVELOPE><" + std::string(11'000'000, 'N') + "/></ENVELOPE>"; },
         "More than 4000000 bytes of distinct names are not allowed in a Tally answer"},
        {"an empty body", [] { return std::string(); }, "Document is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = files_ / "hostile.dat";
        // The body is enciphered with the export key and given a closing CR LF, so it passes the
        // file checks and reaches the parser.
        WriteFile(file, EncipherString(c.plain(), ExportKey) + "\r\n");
        const CliResult r = RunCli(work_, {"inspect", file});
        EXPECT_EQ(r.exitCode, 6) << r.err;
        // The bound's message follows a colon in the error text.
        EXPECT_THAT(r.err, HasSubstr(": " + c.reason)) << r.err;
        const CliResult json = RunCli(work_, {"inspect", "--json", file});
        EXPECT_THAT(json.out, HasSubstr("\"reason\":\"" + c.reason));
        // The peak is printed for every case, even when the bound check below is compiled out.
        std::printf("%-50s peak %ld KiB\n", c.name, r.peakKiB);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // The memory bound is checked only outside address and thread sanitizer builds, since
        // those sanitizers add memory of their own.
        EXPECT_LT(r.peakKiB, 64 * 1024);
#endif
    }
}

// A path that is no file, or a plain XML file (an export deciphered already, here with and
// without a declaration, in Windows-1252 and in UTF-16 as an editor may save it): inspect and
// import refuse it before reading on, with exit 2.
TEST_F(CliInspect, WhatIsNotAnExportFileIsAUsageError) {
    // Written into work_ so the bare names in the cases resolve against the CLI's working
    // directory.
    WriteFile(work_ / "deciphered.xml", "<ENVELOPE>\r\n<HEADER/>\r\n</ENVELOPE>");
    // A UTF-8 byte order mark and an XML declaration precede the element.
    WriteFile(work_ / "declared.xml", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<ENVELOPE/>");
    // The length is given because the UTF-16LE text holds NUL bytes, which would otherwise end the
    // string at the first NUL.
    WriteFile(work_ / "utf16.xml", std::string("\xFF\xFE<\0A\0/\0>\0", 10));
    const std::string plain = " is a plain XML file, not an enciphered export; it may have been "
                              "deciphered already.";
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"inspect", "deciphered.xml"}, "korvane-cli: deciphered.xml" + plain},
        {{"inspect", "--json", "declared.xml"}, "korvane-cli: declared.xml" + plain},
        {{"inspect", "utf16.xml"}, "korvane-cli: utf16.xml" + plain},
        {{"import", "deciphered.xml", "--port", "1"}, "korvane-cli: deciphered.xml" + plain},
        {{"inspect", files_}, "is not a file"},
        {{"inspect", files_ / "missing.dat"}, "does not exist"},
        {{"inspect", "--json", files_ / "missing.dat"}, "does not exist"},
        {{"inspect"}, "EXPORT_FILE is required"},
        {{"inspect", "a.dat", "b.dat"}, ""},
    };
    // The two-file case has an empty message, which every error text contains, so there only the
    // exit code and empty output are checked.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const CliResult r = RunCli(work_, c.args);
        EXPECT_EQ(r.exitCode, 2);
        // Usage errors print nothing to standard output, in text or JSON mode alike.
        EXPECT_EQ(r.out, "");
        EXPECT_THAT(r.err, HasSubstr(c.message));
    }
    const CliResult help = RunCli(work_, {"--help"});
    EXPECT_THAT(help.out, HasSubstr("inspect"));
    // The general help must also describe what the inspect damage outcome means.
    EXPECT_THAT(help.out, HasSubstr("inspect: the file is damaged"));
    EXPECT_THAT(RunCli(work_, {"inspect", "--help"}).out, HasSubstr("--json"));
}

}  // namespace
}  // namespace korvane::e2e
