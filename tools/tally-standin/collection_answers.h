#pragma once
// The answers of the two collections Korvane asks with inline TDL, in Tally's collection export
// form: ENVELOPE / HEADER (VERSION 1, STATUS 1) / BODY / DESC, DATA / COLLECTION.
#include <string>
#include <vector>

#include "company.h"

namespace korvane::standin {

// "KorvaneVoucherDateCount": per date of `period` that holds vouchers (open sides: the whole
// books), <VOUCHER><DATE TYPE="Date">yyyymmdd</DATE><COUNT TYPE="Number"> n</COUNT></VOUCHER>,
// counting neither cancelled nor optional vouchers. `miscount`: the first date's count is one
// more than the truth.
std::string VoucherDateCountAnswer(const Company& company, const Period& period, bool miscount);

struct OpenCompany {
    std::string name;  // raw UTF-8
    std::string guid;
};

// "KorvaneOpenCompanies": one COMPANY per open company, with its NAME attribute and NAME and
// GUID children; none open gives an empty COLLECTION.
std::string OpenCompaniesAnswer(const std::vector<OpenCompany>& companies);

}  // namespace korvane::standin
