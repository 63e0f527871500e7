#pragma once
#include <cstddef>
#include <string>

#include "company.h"
#include "company_masters.h"

namespace korvane::standin {

// Appends voucher `index` of the company as its VOUCHER element, indented as the child of a
// TALLYMESSAGE (five blanks) and ending with CR LF, and marks in `uses` the masters it names.
// Everything about the voucher depends only on the company's seed and options and on `index`.
void WriteVoucher(std::string& s, const Company& company, std::size_t index, MasterUses& uses);

}  // namespace korvane::standin
