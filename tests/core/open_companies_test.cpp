/*
 * Tests for listing the companies open in Tally. ListOpenCompanies sends a request to a loopback
 * one-request server and parses its answer into name and GUID pairs. ReadOpenCompanies parses
 * answer text without any connection. The tests cover reference expansion, lenient reading of odd
 * or broken answers, an oversized answer and a refused connection.
 */
#include "core/tally/open_companies.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "core/tally/tally_result.h"
#include "one_request_server.h"

namespace korvane {
namespace {

using ::testing::HasSubstr;

TEST(OpenCompanies, AsksTallyForItsCompaniesAndTheirGuids) {
    const std::string answer =
        "<ENVELOPE><HEADER><VERSION>1</VERSION><STATUS>1</STATUS></HEADER><BODY><DESC></DESC>"
        "<DATA><COLLECTION>"
        "<COMPANY NAME=\"Korvane Demo Traders\" RESERVEDNAME=\"\"><NAME>Korvane Demo Traders"
        "</NAME><GUID>8fdcfdd1-0001</GUID></COMPANY>"
        "<COMPANY NAME=\"Caf\xE9 &amp; Co &#8377;\"><GUID TYPE=\"String\"> 77aa </GUID></COMPANY>"
        "</COLLECTION></DATA></BODY></ENVELOPE>";
    testing::OneRequestServer tally(answer);
    const OpenCompaniesAnswer listed = ListOpenCompanies("127.0.0.1", tally.Port());
    EXPECT_EQ(listed.exchange.code, TALLY_OK);
    // Names come from a NAME element or a NAME attribute, and GUIDs have their surrounding spaces
    // trimmed. The second expected name is the attribute's text with its references expanded and
    // its bytes re-encoded as UTF-8.
    EXPECT_THAT(listed.companies,
                ::testing::ElementsAre(OpenCompany{"Korvane Demo Traders", "8fdcfdd1-0001"},
                                       OpenCompany{"Caf\xC3\xA9 & Co \xE2\x82\xB9", "77aa"}));
    // The request is the collection of Tally's own Company objects (sent as UTF-16LE).
    std::string body;
    // The request is UTF-16LE, so keeping every even byte keeps each unit's low byte. That
    // recovers the text only when every character is ASCII.
    for (std::size_t i = 0; i < tally.Body().size(); i += 2)
        body += tally.Body()[i];
    EXPECT_EQ(body, OpenCompaniesEnvelope);
    EXPECT_THAT(body, HasSubstr("<TYPE>Company</TYPE><NATIVEMETHOD>Name</NATIVEMETHOD>"
                                "<NATIVEMETHOD>GUID</NATIVEMETHOD>"));
}

TEST(OpenCompanies, ReadsAnswersLeniently) {
    const struct {
        const char* name;
        std::string answer;
        std::vector<OpenCompany> companies;
    } cases[] = {
        {"no company open", "<ENVELOPE><BODY><DATA><COLLECTION/></DATA></BODY></ENVELOPE>", {}},
        {"deep, lower case, no GUID",
         "<a><b><c><company><name>  Head Office </name></company></c></b></a>",
         {{"Head Office", ""}}},
        {"a company without any name is left out",
         "<C><COMPANY><GUID>1</GUID></COMPANY><COMPANY NAME=\"B\"/></C>",
         {{"B", ""}}},
        {"Tally's error answer",
         "<RESPONSE><LINEERROR>Could not find Collection</LINEERROR></RESPONSE>",
         {}},
        {"cut short", "<ENVELOPE><COMPANY><NAME>Cut</NAME><GUID>9", {{"Cut", "9"}}},
        {"not XML at all", "Unknown Request, cannot be processed", {}},
        {"empty", "", {}},
        {"an entity the answer declares is not expanded",
         "<!DOCTYPE x [<!ENTITY e \"Evil\">]><C><COMPANY><NAME>&e;X</NAME></COMPANY></C>",
         {{"X", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadOpenCompanies(c.answer), c.companies);
    }
}

TEST(OpenCompanies, AFailedExchangeOrAHugeAnswerListsNone) {
    std::string huge = "<C>";
    // The answer is grown past 2 MiB, and such an answer is expected to list no company at all.
    while (huge.size() < 2 * 1024 * 1024)
        huge += "<COMPANY><NAME>Filler company name</NAME></COMPANY>";
    huge += "</C>";
    {
        testing::OneRequestServer tally(huge);
        const OpenCompaniesAnswer listed = ListOpenCompanies("127.0.0.1", tally.Port());
        EXPECT_TRUE(listed.companies.empty());
    }
    int port = 0;
    {
        testing::OneRequestServer gone;
        port = gone.Port();
        // This call gives the server its one connection. Without it, the server's destructor would
        // wait in join for an accept that never comes.
        ListOpenCompanies("127.0.0.1", port);
    }
    // The server that held this port is gone, so the connection is refused and reported as
    // unreachable.
    const OpenCompaniesAnswer refused = ListOpenCompanies("127.0.0.1", port);
    EXPECT_EQ(refused.exchange.code, TALLY_UNREACHABLE);
    EXPECT_TRUE(refused.companies.empty());
}

}  // namespace
}  // namespace korvane
