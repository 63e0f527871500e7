/*
 * Asks Tally at address:port for its open companies and turns the answer into a TallyCheck. An
 * unreachable Tally gives only the failure text; any other answer sets answered and keeps the
 * companies, with a text that either lists their names or asks the user to open one.
 */
#include "office/tally_check.h"

#include "core/tally/exchange_failure.h"
#include "core/tally/tally_result.h"

namespace korvane::office {

TallyCheck CheckTally(const QString& address, int port) {
    TallyCheck check;
    const std::string where = address.toStdString() + ":" + std::to_string(port);
    const OpenCompaniesAnswer answer = ListOpenCompanies(address.toStdString(), port);
    // Only TALLY_UNREACHABLE counts as no answer; any other exchange code falls through as
    // answered.
    if (answer.exchange.code == TALLY_UNREACHABLE) {
        check.text = QString::fromUtf8(std::string(UnreachableMessage) + " at " + where + ".\n" +
                                       FailureDetailLine(answer.exchange.cause));
        return check;
    }
    check.answered = true;
    check.companies = answer.companies;
    if (answer.companies.empty()) {
        check.text = QString::fromUtf8("Tally at " + where +
                                       " answers, but lists no open company: open the company "
                                       "to import into in Tally, then test again.");
        return check;
    }
    std::string names;
    // Joins the names with ", " and no leading separator, so A and B give "A, B".
    for (const OpenCompany& company : answer.companies)
        names += (names.empty() ? "" : ", ") + company.name;
    check.text = QString::fromUtf8("Tally at " + where + " answers. Companies open: " + names +
                                   ".");
    return check;
}

}  // namespace korvane::office
