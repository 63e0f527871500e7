/*
 * Derives the company's identity and voucher calendar from its options. GUIDs are five splitmix64
 * draws printed as hex groups. The constructor escapes the name, draws the GUID from the seed and
 * builds the master texts once. No list of vouchers is stored: days come from arithmetic on the
 * index, ranges from binary searches, and counts of regular vouchers from divisibility.
 */
#include "company.h"

#include <numeric>

#include "company_masters.h"
#include "text_encoding.h"
#include "xml_text.h"

namespace korvane::standin {

std::string GuidFromSeed(std::uint64_t seed) {
    Rng rng{seed};
    std::string g;
    xml::Hex(g, rng.Next(), 8);
    g += '-';
    xml::Hex(g, rng.Next(), 4);
    g += '-';
    xml::Hex(g, rng.Next(), 4);
    g += '-';
    xml::Hex(g, rng.Next(), 4);
    g += '-';
    xml::Hex(g, rng.Next(), 12);
    return g;
}

std::string GuidFromName(std::string_view name) {
    // FNV-1a over the name's bytes, then drawn as any seed.
    std::uint64_t h = 0xCBF29CE484222325ULL;
    for (const char c : name) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001B3ULL;
    }
    return GuidFromSeed(h);
}

Company::Company(CompanyOptions options) : options_(std::move(options)) {
    names_.company = EscapeXml(options_.name);
    names_.guid = GuidFromSeed(options_.seed);
    masters_ = MasterElements(options_.seed, names_.guid);
}

DayNumber Company::BooksBegin() { return DaysFromCivil(2024, 4, 1); }
// The books' last day is BooksBegin() + 364, which gives a 365-day year.
DayNumber Company::BooksEnd() { return BooksBegin() + kBookDays - 1; }

DayNumber Company::VoucherDay(std::size_t index) const {
    const auto n = static_cast<std::uint64_t>(options_.vouchers);
    // The product is taken in 64 bits before dividing. Example: with 25 vouchers, index 24 lands
    // on 24 * 365 / 25 = 350 days after BooksBegin, and index 0 on BooksBegin itself.
    return BooksBegin() + static_cast<DayNumber>(static_cast<std::uint64_t>(index) * kBookDays / n);
}

std::pair<std::size_t, std::size_t> Company::VoucherRange(const Period& period) const {
    // Voucher days never decrease with the index, so both ends are binary searches.
    const auto first_on_or_after = [this](DayNumber day) {
        // The search returns options_.vouchers when every voucher falls before `day`.
        std::size_t lo = 0, hi = options_.vouchers;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (VoucherDay(mid) < day) lo = mid + 1; else hi = mid;
        }
        return lo;
    };
    const std::size_t first = period.from ? first_on_or_after(*period.from) : 0;
    std::size_t last = options_.vouchers;
    // Searching for to + 1 makes the `to` day inclusive. With 25 vouchers and to = BooksBegin +
    // 14, index 1 is on day 14 and index 2 on day 29, so last is 2.
    if (period.to) last = first_on_or_after(*period.to + 1);
    // A `from` later than `to` gives an empty range rather than a reversed one.
    if (last < first) last = first;
    return {first, last};
}

std::size_t Company::VouchersIn(const Period& period) const {
    const auto [first, last] = VoucherRange(period);
    return last - first;
}

std::optional<DayNumber> Company::Today() const {
    if (options_.vouchers == 0) return std::nullopt;
    return VoucherDay(options_.vouchers - 1);
}

std::size_t Company::RegularIn(std::size_t first, std::size_t last) const {
    // Indexes i in [first, last) with (i + 1) a multiple of n.
    const auto multiples = [first, last](std::size_t n) -> std::size_t {
        // The values i + 1 run over [first + 1, last], so the count of multiples of n is last / n
        // - first / n.
        return n == 0 ? 0 : last / n - first / n;
    };
    const std::size_t c = options_.cancelled_every;
    const std::size_t o = options_.optional_every;
    const std::size_t both = c == 0 || o == 0 ? 0 : std::lcm(c, o);
    // Inclusion-exclusion: vouchers both cancelled and optional are subtracted twice, so they are
    // added back once through the lcm. With c = 3, o = 2 and [0, 12): 12 - 4 - 6 + 2 = 4.
    return (last - first) - multiples(c) - multiples(o) + multiples(both);
}

}  // namespace korvane::standin
