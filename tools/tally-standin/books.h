#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "company.h"
#include "envelope.h"
#include "tally_objects.h"
#include "response_answers.h"
#include "tally_request.h"

namespace korvane::standin {

// What one import request did: the counters and line errors of Tally's answer, and a short
// account for the log.
struct ImportOutcome {
    ImportCounters counters;
    std::vector<std::string> line_errors;
    std::vector<std::string> done;  // "created LEDGER 'Cash'", one per object booked or refused
};

// The books of the head office's company, kept the way Tally keeps them for an import: masters
// by type and name, vouchers by REMOTEID (else GUID). Each object is held as the text it was
// sent in (not as a tree), with an index by its key, so that a hundred thousand vouchers cost
// their bytes and little more, and every request costs time in proportion to its own size.
class Books {
public:
    explicit Books(std::string company);

    const std::string& company() const { return company_; }
    // Whether SVCURRENTCOMPANY names this company; an empty name means the open company.
    bool IsCompany(std::string_view name) const;

    // Books the objects of one import request in order, as Tally does: an object that cannot be
    // booked is refused with Tally's line error, and the others are still booked.
    ImportOutcome Import(const std::vector<ObjectSlice>& objects);

    // Adds an object of saved books, without the checks of an import; an object whose key is
    // already there replaces it. False when the object is not well-formed XML.
    bool Restore(const ObjectSlice& object);

    std::size_t master_count() const { return master_index_.size(); }
    std::size_t voucher_count() const { return live_vouchers_; }
    // Bytes of the objects' text: the size of the books file, give or take its wrapping.
    std::uint64_t text_bytes() const { return text_bytes_; }
    // Bytes created, altered or deleted since the books began: grows with every change.
    std::uint64_t changed_bytes() const { return changed_bytes_; }

private:
    friend class BooksStream;
    struct Stored {
        std::string text;  // the element as sent, UTF-8
        std::uint64_t id = 0;
        std::optional<DayNumber> date;  // vouchers
        bool deleted = false;
    };
    enum class Result { Created, Altered, Deleted, Ignored, Refused };

    // Books one object; `checked`: refuse a voucher whose ledgers do not exist. Sets `refusal`
    // (Tally's line error) or `id` (of the object created or altered).
    Result Book(const ObjectSlice& object, const ObjectFacts& facts, bool checked,
                std::string& refusal, std::uint64_t& id);
    // Creates or replaces the object at `index` of `list` (npos: a new one); returns its id.
    std::uint64_t Keep(std::vector<Stored>& list, std::size_t& index, std::string_view text,
                       std::optional<DayNumber> date);
    void Forget(Stored& object);

    std::string company_;
    std::vector<Stored> masters_;   // in the order created
    std::vector<Stored> vouchers_;  // in the order created; deleted ones stay as gaps
    std::unordered_map<std::string, std::size_t> master_index_;   // type + name -> masters_
    std::unordered_map<std::string, std::size_t> voucher_index_;  // REMOTEID/GUID -> vouchers_
    std::size_t live_vouchers_ = 0;
    std::uint64_t next_id_ = 1;
    std::uint64_t text_bytes_ = 0;
    std::uint64_t changed_bytes_ = 0;
};

// The books as Tally's data-interchange text (UTF-8), piece by piece: the envelope of an export
// answer with one TALLYMESSAGE per object, the masters first, then the vouchers of the period
// (or none).
// The books must not change while a stream reads them.
class BooksStream {
public:
    BooksStream(const Books& books, const Period& period);
    // The masters alone: the answer of the masters' report.
    static BooksStream Masters(const Books& books);

    // Appends the next piece (whole objects, about `want` bytes); false, appending nothing,
    // once the text is complete.
    bool Next(std::string& out, std::size_t want);

    std::size_t voucher_count() const;

private:
    bool InPeriod(const Books::Stored& voucher) const;

    const Books& books_;
    Period period_;
    bool with_vouchers_ = true;
    std::string escaped_company_;
    std::size_t next_master_ = 0;
    std::size_t next_voucher_ = 0;
    EnvelopePieces pieces_;
};

}  // namespace korvane::standin
