#include "core/text/repeated_masters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/run/answer_joiner.h"
#include "core/text/response_decoder.h"
#include "own_reports_fixture.h"

namespace korvane {
namespace {

using namespace own_reports_fixture;

std::string Utf16Le(std::string_view ascii) {
    std::string out;
    for (const char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

// The answers as the receiving thread has them: UTF-16LE bytes in chunks of `size`, decoded
// with or without the filter, then joined. Also gives each decoded answer's line count and the
// length of its last line, which a message about where an answer broke off relies on.
struct Joined {
    std::string text;
    std::vector<std::pair<std::size_t, std::size_t>> lines;
    std::uint64_t dropped = 0;
};
Joined Join(const std::vector<std::string>& answers, bool filtered, std::size_t size) {
    Joined joined;
    AnswerJoiner joiner([&joined](std::string_view text) { joined.text.append(text); });
    RepeatedMasterFilter filter;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        if (i == 0) joiner.BeginMasters();
        else joiner.BeginPiece(20240401, 20240630);
        ResponseDecoder decoder("text/xml; charset=utf-16");
        if (filtered) {
            filter.BeginAnswer();
            decoder.SetRepeatedMasterFilter(&filter);
        }
        const std::string raw = Utf16Le(answers[i]);
        std::string text;
        for (std::size_t at = 0; at < raw.size(); at += size)
            decoder.Feed(std::string_view(raw).substr(at, size), text);
        decoder.Finish(text);
        joined.lines.emplace_back(std::count(text.begin(), text.end(), '\n'),
                                  text.size() - text.rfind('\n'));
        joiner.Feed(text);
        joiner.EndAnswer();
    }
    joiner.Finish();
    joined.dropped = filter.DroppedBytes();
    return joined;
}

// Copies of masters as the scanner reads them: what it takes for markup (a '>' in a quoted
// value, a comment or CDATA section holding the end tag, the same element nested) must not end
// a copy early, and a master the joiner cannot know by its raw name must pass.
const std::string Tricky =
    "<LEDGER NAME=\"Cash\" NOTE=\"a>b\">\r\n <PARENT>Cash-in-Hand</PARENT>\r\n</LEDGER>";
const std::string WithComment =
    "<LEDGER NAME=\"Cash\"><!-- </LEDGER> --><![CDATA[</LEDGER>]]><?pi </LEDGER> ?></LEDGER>";
const std::string Nested =
    "<GROUP NAME=\"Sundry Debtors\"><GROUP>inner</GROUP>\r\n<PARENT/></GROUP>";
const std::string Spaces = "<LEDGER NAME=\"  \"><PARENT>x</PARENT></LEDGER>";
const std::string Referenced = "<LEDGER NAME=\"Sh&#8377;\"><PARENT/></LEDGER>";
// Nameless to the joiner, which keeps each different text of them.
const std::string ControlOnly = "<LEDGER NAME=\" &#4; \"><PARENT>y</PARENT></LEDGER>";
const std::string ControlOnlyOther = "<LEDGER NAME=\" &#4; \"><PARENT>z</PARENT></LEDGER>";
const std::string SpacesOther = "<LEDGER NAME=\"  \"><PARENT>w</PARENT></LEDGER>";
// Long enough for the line feeds of a copy to be counted block by block, with a few past the
// last whole block.
const std::string ManyLines = [] {
    std::string master = "<LEDGER NAME=\"Many lines\">";
    for (int i = 0; i < 150; ++i)
        master += i % 7 == 0 ? "\r\n\r\n <X/>" : "\r\n <ADDRESS>a</ADDRESS>";
    return master + "\r\n</LEDGER>";
}();

TEST(RepeatedMasterFilter, DropsOnlyWhatTheJoinerDropsWhateverTheChunks) {
    const std::vector<std::string> answers = {
        MastersAnswer,
        AprilAnswer,
        MayAnswer,
        JuneAnswer,
        Answer(Message(Tricky + WithComment + Nested + Voucher("20240610")) +
               Message(Spaces + SpacesOther + Referenced + Referenced + Nested +
                       Voucher("20240611")) +
               Message(ControlOnly + ControlOnlyOther + Voucher("20240611")) +
               Message(Sales + Group + Cash + Bank + Voucher("20240612")) +
               Message(ManyLines + Voucher("20240612")) + Message(ManyLines + Voucher("20240612")) +
               Message(Company)),
    };
    const Joined whole = Join(answers, false, 1 << 20);
    for (const std::size_t size : {1, 2, 3, 7, 64, 1 << 20}) {
        SCOPED_TRACE(size);
        const Joined filtered = Join(answers, true, size);
        EXPECT_EQ(filtered.text, whole.text);
        EXPECT_EQ(filtered.lines, whole.lines);
        // Group, Cash, the Sales voucher type, and the tricky copies of Cash and Sundry Debtors.
        EXPECT_GT(filtered.dropped, 2 * (Group.size() + Cash.size() + Tricky.size()));
    }
    // The masters the filter cannot know by their raw name reached the joiner, which wrote them.
    for (const std::string& master :
         {Spaces, SpacesOther, Referenced, ControlOnly, ControlOnlyOther})
        EXPECT_NE(whole.text.find(master), std::string::npos) << master;
}

TEST(RepeatedMasterFilter, AnswersInOtherEncodingsPassUntouched) {
    // A UTF-8 answer is never filtered: the filter reads UTF-16LE only.
    RepeatedMasterFilter filter;
    filter.BeginAnswer();
    ResponseDecoder decoder("text/xml; charset=utf-8");
    decoder.SetRepeatedMasterFilter(&filter);
    std::string text;
    decoder.Feed(AprilAnswer, text);
    decoder.Finish(text);
    EXPECT_EQ(text, AprilAnswer);
    EXPECT_EQ(filter.DroppedBytes(), 0u);
}

}  // namespace
}  // namespace korvane
