/*
 * Keeps the head office's books as the raw text of each imported object, with hash indexes by key,
 * and streams them back as an export. Import reads each object's facts and passes them to Book,
 * which decides whether the object is created, altered, deleted, ignored or refused. Book stores
 * through Keep or Forget, which also keep text_bytes_ and changed_bytes_. A deleted object stays
 * in its vector as an emptied slot marked deleted, so the indexes held in the maps stay valid.
 * BooksStream walks the masters and then the vouchers of its period with two cursors, handing each
 * wrapped object to EnvelopePieces.
 */
#include "books.h"

#include <array>
#include <utility>

#include "text_encoding.h"

namespace korvane::standin {
namespace {

// The largest size_t serves as the "no slot yet" index; Keep replaces it with the new slot's
// position.
constexpr std::size_t kNew = static_cast<std::size_t>(-1);

// The masters that Tally imports, with the names its messages give them.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kMasterTypes{{
    {"CURRENCY", "Currency"},
    {"GROUP", "Group"},
    {"LEDGER", "Ledger"},
    {"UNIT", "Unit"},
    {"GODOWN", "Godown"},
    {"STOCKGROUP", "Stock Group"},
    {"STOCKCATEGORY", "Stock Category"},
    {"STOCKITEM", "Stock Item"},
    {"VOUCHERTYPE", "Voucher Type"},
    {"COSTCATEGORY", "Cost Category"},
    {"COSTCENTRE", "Cost Centre"},
    {"BUDGET", "Budget"},
}};

// An empty view for a type not in the table, which Book takes to mean "not a master".
std::string_view MasterTypeName(std::string_view type) {
    for (const auto& [element, name] : kMasterTypes) {
        if (element == type) return name;
    }
    return {};
}

// Only ASCII letters fold, so other bytes, UTF-8 ones included, must match exactly.
char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Tally finds a master by its name without regard to the case of its letters.
std::string MasterKey(std::string_view type, std::string_view name) {
    // The key is the type, a 0x1F separator and the folded name. LEDGER "Cash" and LEDGER "CASH"
    // both give "LEDGER\x1fcash", and the separator keeps type and name from running together.
    std::string key(type);
    key += '\x1f';
    for (const char c : name) key += FoldAscii(c);
    return key;
}

// Strips only spaces and tabs, not other whitespace.
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A master reads as "LEDGER 'Cash'". A voucher reads as "VOUCHER" plus its type, then its number
// and "of" date only when those are present.
std::string Describe(const ObjectFacts& facts) {
    if (facts.type != "VOUCHER") return facts.type + " '" + facts.name + "'";
    std::string s = "VOUCHER " + facts.voucher_type;
    if (!facts.voucher_number.empty()) s += " " + facts.voucher_number;
    if (!facts.date.empty()) s += " of " + facts.date;
    return s;
}

}  // namespace

Books::Books(std::string company) : company_(std::move(company)) {}

// After trimming, an empty name is taken as this company; otherwise the names must have equal
// length and match byte by byte with ASCII letters folded.
bool Books::IsCompany(std::string_view name) const {
    name = TrimBlanks(name);
    if (name.empty()) return true;
    if (name.size() != company_.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (FoldAscii(name[i]) != FoldAscii(company_[i])) return false;
    }
    return true;
}

// Each object is booked on its own, so a refusal does not stop the rest. A refusal's message goes
// both into line_errors and into its done line. last_voucher_id and last_master_id end up as the
// ids of the last voucher or master created or altered.
ImportOutcome Books::Import(const std::vector<ObjectSlice>& objects) {
    ImportOutcome out;
    ImportCounters& c = out.counters;
    for (const ObjectSlice& object : objects) {
        const ObjectFacts facts = ReadObjectFacts(object);
        std::string refusal;
        std::uint64_t id = 0;
        const Result result = Book(object, facts, true, refusal, id);
        const char* verb = "";
        switch (result) {
            case Result::Created: ++c.created; verb = "created "; break;
            case Result::Altered: ++c.altered; verb = "altered "; break;
            case Result::Deleted: ++c.deleted; verb = "deleted "; break;
            case Result::Ignored: ++c.ignored; verb = "ignored "; break;
            case Result::Refused: ++c.errors; verb = "refused "; break;
        }
        if (result == Result::Created || result == Result::Altered) {
            (facts.type == "VOUCHER" ? c.last_voucher_id : c.last_master_id) = id;
        }
        std::string line = verb + Describe(facts);
        if (result == Result::Refused) {
            line += " (" + refusal + ")";
            out.line_errors.push_back(std::move(refusal));
        }
        out.done.push_back(std::move(line));
    }
    return out;
}

bool Books::Restore(const ObjectSlice& object) {
    const ObjectFacts facts = ReadObjectFacts(object);
    std::string refusal;
    std::uint64_t id = 0;
    // Unchecked, so a voucher naming a missing ledger is still restored; an ignored object also
    // returns true.
    return facts.well_formed && Book(object, facts, false, refusal, id) != Result::Refused;
}

Books::Result Books::Book(const ObjectSlice& object, const ObjectFacts& facts, bool checked,
                          std::string& refusal, std::uint64_t& id) {
    const bool voucher = facts.type == "VOUCHER";
    const std::string_view master_type = MasterTypeName(facts.type);
    // Malformed objects, any action other than create, alter or delete, and masters of an unknown
    // type or without a name are ignored, not refused.
    if (!facts.well_formed || facts.action == ObjectAction::Other ||
        (!voucher && (master_type.empty() || facts.name.empty()))) {
        return Result::Ignored;
    }
    std::vector<Stored>& list = voucher ? vouchers_ : masters_;
    auto& index = voucher ? voucher_index_ : master_index_;
    // A voucher with neither REMOTEID nor GUID gets an empty key. It is never found, so it can
    // only be created, and it gets no index entry (see below), so later requests cannot alter or
    // delete it.
    const std::string key = !voucher                   ? MasterKey(facts.type, facts.name)
                            : !facts.remote_id.empty() ? facts.remote_id
                                                       : facts.guid;
    const auto found = key.empty() ? index.end() : index.find(key);
    const bool known = found != index.end();
    // Altering or deleting an unknown object is refused. Creating a known one falls through and
    // replaces it, counting as altered.
    if (!known && facts.action != ObjectAction::Create) {
        refusal = voucher ? "Voucher does not exist!"
                          : std::string(master_type) + " '" + facts.name + "' does not exist!";
        return Result::Refused;
    }
    if (facts.action == ObjectAction::Delete) {
        // The slot is emptied rather than removed, so the other indexes into the vector stay
        // correct.
        Forget(list[found->second]);
        index.erase(found);
        if (voucher) --live_vouchers_;
        return Result::Deleted;
    }
    // Masters are booked without looking at their parents.
    if (voucher && checked) {
        for (const std::string& ledger : facts.ledgers) {
            if (!master_index_.contains(MasterKey("LEDGER", ledger))) {
                refusal = "Ledger '" + ledger + "' does not exist!";
                return Result::Refused;
            }
        }
    }
    std::size_t at = known ? found->second : kNew;
    id = Keep(list, at, object.text, voucher ? ParseTallyDate(facts.date) : std::nullopt);
    if (known) return Result::Altered;
    if (!key.empty()) index.emplace(key, at);
    if (voucher) ++live_vouchers_;
    return Result::Created;
}

// A new object gets the next id and keeps it across alterations. Replacing text moves text_bytes_
// by the size difference and adds both sizes to changed_bytes_: 100 bytes replaced by 120 give +20
// and +220.
std::uint64_t Books::Keep(std::vector<Stored>& list, std::size_t& index, std::string_view text,
                          std::optional<DayNumber> date) {
    if (index == kNew) {
        index = list.size();
        list.emplace_back().id = next_id_++;
    } else {
        text_bytes_ -= list[index].text.size();
        changed_bytes_ += list[index].text.size();
    }
    Stored& stored = list[index];
    stored.text.assign(text);
    stored.date = date;
    text_bytes_ += text.size();
    changed_bytes_ += text.size();
    return stored.id;
}

void Books::Forget(Stored& object) {
    text_bytes_ -= object.text.size();
    changed_bytes_ += object.text.size();
    // Swapping with an empty string releases the text's memory, which clear() alone may keep.
    std::string().swap(object.text);
    object.deleted = true;
}

// ---- BooksStream ----

BooksStream::BooksStream(const Books& books, const Period& period)
    : books_(books), period_(period), escaped_company_(EscapeXml(books.company_)) {}

BooksStream BooksStream::Masters(const Books& books) {
    BooksStream stream(books, {});
    // With vouchers off, InPeriod rejects every voucher, so only masters are streamed.
    stream.with_vouchers_ = false;
    return stream;
}

// An open period also takes undated vouchers, while any bound excludes them. Both bounds are
// inclusive.
bool BooksStream::InPeriod(const Books::Stored& voucher) const {
    if (voucher.deleted || !with_vouchers_) return false;
    if (!period_.from && !period_.to) return true;
    if (!voucher.date) return false;
    return (!period_.from || *voucher.date >= *period_.from) &&
           (!period_.to || *voucher.date <= *period_.to);
}

std::size_t BooksStream::voucher_count() const {
    std::size_t n = 0;
    for (const Books::Stored& v : books_.vouchers_) n += InPeriod(v) ? 1 : 0;
    return n;
}

bool BooksStream::Next(std::string& out, std::size_t want) {
    // One object per call, skipping deleted ones and vouchers outside the period.
    return pieces_.Next(out, want, escaped_company_, [this](std::string& s) {
        for (; next_master_ < books_.masters_.size(); ++next_master_) {
            const Books::Stored& master = books_.masters_[next_master_];
            if (master.deleted) continue;
            WrapInMessage(s, master.text);
            // The for loop's increment does not run on return, so the cursor is advanced here to
            // avoid sending the same object again.
            ++next_master_;
            return true;
        }
        for (; next_voucher_ < books_.vouchers_.size(); ++next_voucher_) {
            const Books::Stored& voucher = books_.vouchers_[next_voucher_];
            if (!InPeriod(voucher)) continue;
            WrapInMessage(s, voucher.text);
            ++next_voucher_;
            return true;
        }
        return false;
    });
}

}  // namespace korvane::standin
