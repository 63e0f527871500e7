/*
 * Builds the export requests for Tally's own reports from fixed envelope templates, passing each
 * template with its static variables to BuildRequestWithVariables. Period and AddCompany assemble
 * those variables: the period as SVFROMDATE and SVTODATE typed Date, then the company only when
 * one is named. The masters request takes no variables, so it always asks Tally's current company.
 * The Day Book request alone adds EXPLODEFLAG. The voucher count sums 1 per voucher in each date
 * group of the collection.
 */
#include "core/tally/own_report_requests.h"

#include <string>
#include <vector>

namespace korvane {
namespace {

constexpr std::string_view kMastersTemplate =
    "<ENVELOPE><HEADER><TALLYREQUEST>Export Data</TALLYREQUEST></HEADER><BODY><EXPORTDATA>"
    "<REQUESTDESC><REPORTNAME>List of Accounts</REPORTNAME><STATICVARIABLES>"
    "<SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT><ACCOUNTTYPE>All Masters</ACCOUNTTYPE>"
    "</STATICVARIABLES></REQUESTDESC></EXPORTDATA></BODY></ENVELOPE>";

constexpr std::string_view kDayBookTemplate =
    "<ENVELOPE><HEADER><TALLYREQUEST>Export Data</TALLYREQUEST></HEADER><BODY><EXPORTDATA>"
    "<REQUESTDESC><REPORTNAME>Day Book</REPORTNAME><STATICVARIABLES>"
    "<SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT></STATICVARIABLES></REQUESTDESC>"
    "</EXPORTDATA></BODY></ENVELOPE>";

// Counted per date (BY Date), each voucher adding one; Tally's own filter leaves optional and
// cancelled vouchers out.
constexpr std::string_view kVoucherCountTemplate =
    "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST>"
    "<TYPE>Collection</TYPE><ID>KorvaneVoucherDateCount</ID></HEADER><BODY><DESC>"
    "<STATICVARIABLES><SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT></STATICVARIABLES><TDL>"
    "<TDLMESSAGE><COLLECTION NAME=\"KorvaneVoucherDateCount\" ISINITIALIZE=\"Yes\">"
    "<TYPE>Voucher</TYPE><BY>Date : $Date</BY><AGGRCOMPUTE>Count : SUM : $$Number:1</AGGRCOMPUTE>"
    "<FILTER>IsNonOptionalCancelledVchs</FILTER><FETCH>Date, Count</FETCH></COLLECTION>"
    "</TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>";

// The first day becomes SVFROMDATE and the last SVTODATE, passed through as given.
std::vector<StaticVariable> Period(std::string_view firstDay, std::string_view lastDay) {
    return {{"SVFROMDATE", firstDay, "Date"}, {"SVTODATE", lastDay, "Date"}};
}

// An empty name adds nothing, so Tally keeps whichever company it has current.
void AddCompany(std::vector<StaticVariable>& variables, std::string_view company) {
    if (!company.empty()) variables.push_back({"SVCURRENTCOMPANY", company});
}

}  // namespace

ExportRequest BuildMastersRequest() { return BuildRequestWithVariables(kMastersTemplate, {}); }

ExportRequest BuildDayBookRequest(std::string_view firstDay, std::string_view lastDay,
                                  std::string_view company) {
    std::vector<StaticVariable> variables = Period(firstDay, lastDay);
    // Comes after the period and before the company, so the variables stay in that order.
    variables.push_back({"EXPLODEFLAG", "Yes"});
    AddCompany(variables, company);
    return BuildRequestWithVariables(kDayBookTemplate, variables);
}

ExportRequest BuildVoucherCountRequest(std::string_view firstDay, std::string_view lastDay,
                                       std::string_view company) {
    std::vector<StaticVariable> variables = Period(firstDay, lastDay);
    AddCompany(variables, company);
    return BuildRequestWithVariables(kVoucherCountTemplate, variables);
}

}  // namespace korvane
