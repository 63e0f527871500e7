#pragma once
// The branch's made-up company: its calendar of vouchers, its identity and its masters' text.
// What its masters and vouchers are is in company_masters.* and company_vouchers.*; the answers
// built from them are in the *_answer.* files.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tally_date.h"

namespace korvane::standin {

struct CompanyOptions {
    std::uint64_t seed = 1;
    std::size_t vouchers = 25;
    std::string name = "Korvane Demo Traders";
    // Every Nth voucher (the Nth, the 2Nth, ...) is cancelled, or optional; 0: none.
    std::size_t cancelled_every = 0;
    std::size_t optional_every = 0;
};

// A requested period; a bound that is missing or unreadable leaves that side open.
struct Period {
    std::optional<DayNumber> from;
    std::optional<DayNumber> to;
};

// splitmix64: small, fast and good enough to vary made-up books.
struct Rng {
    std::uint64_t state;
    std::uint64_t Next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    std::uint64_t Below(std::uint64_t n) { return Next() % n; }
};

// A company GUID in Tally's form (8-4-4-4-12 hex digits), drawn from `seed`.
std::string GuidFromSeed(std::uint64_t seed);
// A GUID that depends only on the company's name: the same name, the same GUID.
std::string GuidFromName(std::string_view name);

// A made-up company whose books run over one financial year, 1-Apr-2024 to 31-Mar-2025. Voucher i
// of n falls on day floor(i * 365 / n) of that year, so vouchers spread evenly and in date order,
// and everything about voucher i depends only on the options and i: any period can be produced
// without producing what comes before it, and found without looking at other vouchers.
class Company {
public:
    static constexpr int kBookDays = 365;
    // Masters are numbered from 1 in the order written; vouchers from here on.
    static constexpr std::uint64_t kFirstVoucherId = 1000;
    // The state of REMOTECMPSTATE in the COMPANY block of a Day Book.
    static constexpr std::string_view kState = "Maharashtra";

    explicit Company(CompanyOptions options);

    const CompanyOptions& options() const { return options_; }
    static DayNumber BooksBegin();
    static DayNumber BooksEnd();
    DayNumber VoucherDay(std::size_t index) const;
    // Index range [first, last) of the vouchers inside `period`.
    std::pair<std::size_t, std::size_t> VoucherRange(const Period& period) const;
    std::size_t VouchersIn(const Period& period) const;
    // The last day of the books that holds a voucher: the company's "today". None without
    // vouchers.
    std::optional<DayNumber> Today() const;

    bool IsCancelled(std::size_t index) const { return Every(options_.cancelled_every, index); }
    bool IsOptional(std::size_t index) const { return Every(options_.optional_every, index); }
    // Vouchers of [first, last) that are neither cancelled nor optional.
    std::size_t RegularIn(std::size_t first, std::size_t last) const;

    // Texts prepared once, XML-escaped (UTF-8).
    struct Names {
        std::string company;
        std::string guid;  // the company's GUID, prefix of every object's GUID
    };
    const Names& names() const { return names_; }
    // Each master's element (see MasterElements), written once.
    const std::vector<std::string>& masters() const { return masters_; }

private:
    static bool Every(std::size_t n, std::size_t index) { return n != 0 && (index + 1) % n == 0; }

    CompanyOptions options_;
    Names names_;
    std::vector<std::string> masters_;
};

}  // namespace korvane::standin
