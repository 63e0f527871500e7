/*
 * Builds the text of two collection answers. CollectionHead and CollectionTail open and close the
 * same envelope nesting, and each answer writes its records at depth 4 between them.
 */
#include "collection_answers.h"

#include <algorithm>

#include "text_encoding.h"
#include "xml_text.h"

namespace korvane::standin {
namespace {

using namespace xml;

void CollectionHead(std::string& s) {
    Open(s, 0, "ENVELOPE");
    Open(s, 1, "HEADER");
    Leaf(s, 2, "VERSION", "1");
    Leaf(s, 2, "STATUS", "1");
    Close(s, 1, "HEADER");
    Open(s, 1, "BODY");
    Leaf(s, 2, "DESC", "");
    Open(s, 2, "DATA");
    Open(s, 3, "COLLECTION");
}

void CollectionTail(std::string& s) {
    Close(s, 3, "COLLECTION");
    Close(s, 2, "DATA");
    Close(s, 1, "BODY");
    Close(s, 0, "ENVELOPE");
}

}  // namespace

std::string VoucherDateCountAnswer(const Company& company, const Period& period, bool miscount) {
    std::string s;
    CollectionHead(s);
    // Both ends of the period are clamped to the books' year, and an open side takes that year's
    // bound.
    const DayNumber from = std::max(period.from.value_or(Company::BooksBegin()),
                                    Company::BooksBegin());
    const DayNumber to = std::min(period.to.value_or(Company::BooksEnd()), Company::BooksEnd());
    bool first = true;
    for (DayNumber day = from; day <= to; ++day) {
        const auto [a, b] = company.VoucherRange({day, day});
        std::size_t count = company.RegularIn(a, b);
        // Days without regular vouchers are skipped. `miscount` therefore adds one to the first
        // day that is written, which is not necessarily the period's first day.
        if (count == 0) continue;
        if (first && miscount) ++count;
        first = false;
        Open(s, 4, "VOUCHER");
        TypedLeaf(s, 5, "DATE", "Date", DayToYyyymmdd(day));
        // Tally writes numbers with a leading blank.
        TypedLeaf(s, 5, "COUNT", "Number", " " + std::to_string(count));
        Close(s, 4, "VOUCHER");
    }
    CollectionTail(s);
    return s;
}

std::string OpenCompaniesAnswer(const std::vector<OpenCompany>& companies) {
    std::string s;
    CollectionHead(s);
    for (const OpenCompany& c : companies) {
        // The name is escaped once and serves both the NAME attribute and the NAME child.
        const std::string name = EscapeXml(c.name);
        Open(s, 4, "COMPANY NAME=\"" + name + "\" RESERVEDNAME=\"\"");
        Leaf(s, 5, "NAME", name);
        Leaf(s, 5, "GUID", c.guid);
        Close(s, 4, "COMPANY");
    }
    CollectionTail(s);
    return s;
}

}  // namespace korvane::standin
