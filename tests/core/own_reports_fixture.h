/*
 * Builds answer texts shaped like Tally's report answers: one masters answer and three monthly Day
 * Book pieces, one of them empty. JoinInPieces feeds these through AnswerJoiner to produce the
 * joined text that run tests compare an export file with. Answer wraps messages in the envelope
 * that names the company, Message wraps objects in a TALLYMESSAGE, and the constants are the
 * objects reused across answers. The joiner is driven in a fixed order: BeginMasters, the masters
 * answer, then BeginPiece with each piece's range before its answer, EndAnswer after every answer,
 * and Finish last.
 */
#pragma once
// Test support: answers of Tally's own reports as Tally shapes them, and their joining.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/run/answer_joiner.h"

namespace korvane::own_reports_fixture {

// Answers shaped as Tally's: the masters' report, and Day Book pieces whose TALLYMESSAGE
// elements repeat a voucher's masters before it and end with the COMPANY block.
inline std::string Answer(const std::string& messages) {
    // CR LF line ends and indentation follow Tally's layout. The company name carries entity and
    // character references, so readers must expand them.
    return "<ENVELOPE>\r\n <HEADER>\r\n  <TALLYREQUEST>Import Data</TALLYREQUEST>\r\n </HEADER>"
           "\r\n <BODY>\r\n  <IMPORTDATA>\r\n   <REQUESTDESC>\r\n    <REPORTNAME>All Masters"
           "</REPORTNAME>\r\n    <STATICVARIABLES>\r\n     <SVCURRENTCOMPANY>Shri &amp; Co "
           "&#8377;</SVCURRENTCOMPANY>\r\n    </STATICVARIABLES>\r\n   </REQUESTDESC>\r\n"
           "   <REQUESTDATA>\r\n" + messages + "   </REQUESTDATA>\r\n  </IMPORTDATA>\r\n"
           " </BODY>\r\n</ENVELOPE>\r\n";
}
inline std::string Message(const std::string& objects) {
    return "    <TALLYMESSAGE xmlns:UDF=\"TallyUDF\">\r\n" + objects +
           "\r\n    </TALLYMESSAGE>\r\n";
}
inline const std::string Company =
    "<COMPANY><REMOTECMPINFO.LIST MERGE=\"Yes\"><NAME>guid-1</NAME>"
    "<REMOTECMPNAME>Shri &amp; Co</REMOTECMPNAME></REMOTECMPINFO.LIST></COMPANY>";
inline const std::string Group = "<GROUP NAME=\"Sundry Debtors\"><PARENT/></GROUP>";
inline const std::string Cash = "<LEDGER NAME=\"Cash\"><PARENT>Cash-in-Hand</PARENT></LEDGER>";
inline const std::string Bank = "<LEDGER NAME=\"Bank &amp; Co\"><PARENT/></LEDGER>";
inline const std::string Sales = "<VOUCHERTYPE NAME=\"Sales\"/>";
// `more` adds elements after the date, such as the cancelled or optional flags.
inline std::string Voucher(const std::string& date, const std::string& more = "") {
    return "<VOUCHER VCHTYPE=\"Sales\">\r\n <DATE>" + date + "</DATE>" + more +
           "<UDF:NOTE.LIST><UDF:NOTE>x</UDF:NOTE></UDF:NOTE.LIST>\r\n</VOUCHER>";
}

inline const std::string MastersAnswer = Answer(Message(Group) + Message(Cash));
inline const std::string AprilAnswer =
    Answer(Message(Sales + "\r\n" + Group + Cash + Voucher("20240405")) +
           Message(Sales + Voucher("20240430", "<ISCANCELLED>Yes</ISCANCELLED>")) +
           Message(Sales + Voucher("20240430", "<ISOPTIONAL>Yes</ISOPTIONAL>")) +
           Message(Company));
// An envelope with no message at all, so this piece holds no voucher.
inline const std::string MayAnswer = "<ENVELOPE>\r\n</ENVELOPE>\r\n";
inline const std::string JuneAnswer =
    Answer(Message(Cash + Bank + Voucher("20240601")) + Message(Company));

// Joins the four answers, each fed in pieces of `size` bytes.
inline std::string JoinInPieces(std::size_t size, std::vector<AnswerFacts>* facts = nullptr) {
    std::string joined;
    AnswerJoiner joiner([&joined](std::string_view text) { joined.append(text); });
    const auto feed = [&](const std::string& answer) {
        // Splits each answer at every multiple of `size`, so small sizes cut elements and
        // references across Feed calls. The last part may be shorter.
        for (std::size_t at = 0; at < answer.size(); at += size)
            joiner.Feed(std::string_view(answer).substr(at, size));
        const AnswerFacts got = joiner.EndAnswer();
        if (facts != nullptr) facts->push_back(got);
    };
    joiner.BeginMasters();
    feed(MastersAnswer);
    // The masters answer alone sets the company, with its references expanded.
    EXPECT_EQ(joiner.Company(), "Shri & Co \xE2\x82\xB9");
    // Ranges are passed as YYYYMMDD integers covering the whole month.
    joiner.BeginPiece(20240401, 20240430);
    feed(AprilAnswer);
    joiner.BeginPiece(20240501, 20240531);
    feed(MayAnswer);
    joiner.BeginPiece(20240601, 20240630);
    feed(JuneAnswer);
    // Finish is what closes the joined text; without it the output would stop after the last
    // piece.
    joiner.Finish();
    return joined;
}

}  // namespace korvane::own_reports_fixture
