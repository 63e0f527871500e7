#pragma once
// The requests to Tally's own reports, for a Tally without the report "TallyToTally": all
// masters through "List of Accounts", the vouchers of a few days through the Day Book, and the
// number of vouchers per date through a collection of inline TDL. Each throws as
// BuildExportRequest (export_request.h).
#include <string_view>

#include "core/tally/export_request.h"

namespace korvane {

// Every master of Tally's current company, in the data-interchange form.
ExportRequest BuildMastersRequest();

// The Day Book's vouchers from the first to the last day (yyyymmdd; the only form of a date that
// every release was seen to honour, with TYPE="Date"), with their masters. `company` (UTF-8)
// names the company to ask; empty leaves Tally's current company.
ExportRequest BuildDayBookRequest(std::string_view firstDay, std::string_view lastDay,
                                  std::string_view company);

// The number of vouchers on each date of the period that holds any, optional and cancelled
// vouchers left out (Tally's own filter IsNonOptionalCancelledVchs). `company` as above.
ExportRequest BuildVoucherCountRequest(std::string_view firstDay, std::string_view lastDay,
                                       std::string_view company);

}  // namespace korvane
