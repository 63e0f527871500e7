/*
 * Keeps the record of how far each import of a branch file has gone, as a journal of JSON lines.
 * The first line holds the file's size and XXH3 hash and every import entry; each line after it
 * names an entry by index and replaces it. ParseJournal reads this back with later lines
 * overriding earlier entries, and EntryOf refuses any entry whose counts do not add up. Version-1
 * journals beside the branch file are read only while their size and hash still match, with
 * COMPANY objects taken out of their counts. JournalRecorder writes the whole journal once, then
 * appends a line per batch, syncing each in the background and rewriting the whole file every
 * CompactEvery lines.
 */
#include "core/import/import_journal.h"

#include <algorithm>
#include <ctime>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/platform/append_file.h"
#include "core/platform/input_file.h"
#include "core/platform/local_time.h"
#include "core/platform/paths.h"
#include "core/platform/text_file.h"

namespace korvane {
namespace {

using Json = nlohmann::json;

// Both versions carry this kind; a file whose "kind" differs or is absent is refused as no
// journal.
constexpr const char* JournalKind = "korvane-cli import journal";
// 2: kept in the register, with the company's GUID and appended lines.
constexpr int JournalVersion = 2;
// 1: one JSON object (written indented) beside the branch file, targets keyed by address and name.
constexpr int EarlierJournalVersion = 1;
// A journal is small (a few hundred bytes per target, and a line per batch until the run ends);
// anything far larger is not one.
constexpr std::uint64_t MaxJournalBytes = 64 * 1024 * 1024;

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Only ASCII space, tab, CR and LF are stripped from the ends; other white space stays.
std::string Trimmed(std::string_view text) {
    while (!text.empty() && Blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && Blank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

// These are the field names EntryOf reads back. An empty completion time is written as null, which
// EntryOf turns back into an empty string.
Json EntryJson(const ImportJournalEntry& e) {
    return {{"server", e.server},
            {"company", e.company},
            {"companyGuid", e.companyGuid},
            {"objects", e.objects},
            {"confirmed", e.confirmed},
            {"batches", e.batches},
            {"complete", e.complete},
            {"started", e.started},
            {"updated", e.updated},
            {"completed", e.completed.empty() ? Json() : Json(e.completed)},
            {"types", TypeCountsJson(e.types)}};
}

// A count as the journal writes it: a whole number from 0, nothing else (not
// -1, not 3.9).
std::uint64_t Count(const Json& json, const char* name) {
    // A missing field makes at() throw a JSON exception, which the parsers below turn into a
    // JournalError.
    const Json& value = json.at(name);
    if (!value.is_number_unsigned())
        throw JournalError(std::string("its ") + name + " is not a whole number from 0");
    return value.get<std::uint64_t>();
}

// a + b, or a JournalError when the sum does not fit.
std::uint64_t Sum(std::uint64_t a, std::uint64_t b) {
    // Tested as b > max - a so that the test itself cannot overflow: a = max - 1 with b = 2
    // throws.
    if (b > std::numeric_limits<std::uint64_t>::max() - a)
        throw JournalError("its numbers do not add up (a sum overflows)");
    return a + b;
}

// fileObjects is the object count of the entry before this one (0 for the first), so all entries
// of a journal must count the same objects.
ImportJournalEntry EntryOf(const Json& e, std::uint64_t fileObjects) {
    ImportJournalEntry entry;
    entry.server = e.at("server").get<std::string>();
    entry.company = e.at("company").get<std::string>();
    // An entry without companyGuid keeps it empty, and SameTarget then matches it by company name.
    if (e.contains("companyGuid")) entry.companyGuid = e.at("companyGuid").get<std::string>();
    entry.objects = Count(e, "objects");
    entry.confirmed = Count(e, "confirmed");
    entry.batches = Count(e, "batches");
    entry.complete = e.at("complete").get<bool>();
    entry.started = e.at("started").get<std::string>();
    entry.updated = e.at("updated").get<std::string>();
    if (!e.at("completed").is_null()) entry.completed = e.at("completed").get<std::string>();
    std::uint64_t sent = 0;
    for (const Json& t : e.at("types")) {
        // Aggregate initialisation follows ImportTypeCounts' member order. Example of a valid
        // type: sent 10 = created 6 + altered 3 + combined 0 + ignored 1.
        ImportTypeCounts counts{t.at("type").get<std::string>(),
                                Count(t, "sent"),
                                Count(t, "created"),
                                Count(t, "altered"),
                                Count(t, "combined"),
                                Count(t, "ignored")};
        // Tally's counters of a confirmed batch account for every object sent, exactly.
        if (Sum(Sum(counts.created, counts.altered), Sum(counts.combined, counts.ignored)) !=
            counts.sent)
            throw JournalError("its numbers do not add up (" + counts.type +
                               ": created, altered, combined and ignored differ from sent)");
        // The sent counts of all types together must equal the objects confirmed, checked below.
        sent = Sum(sent, counts.sent);
        entry.types.push_back(std::move(counts));
    }
    if (entry.confirmed > entry.objects)
        throw JournalError("it counts more objects confirmed than the file holds");
    if (fileObjects != 0 && entry.objects != fileObjects)
        throw JournalError("its numbers do not add up (its imports count different objects)");
    if (sent != entry.confirmed)
        throw JournalError("its numbers do not add up (the objects by type differ from those "
                           "confirmed)");
    // Batches never exceed objects confirmed, and there are none exactly when nothing is
    // confirmed: 3 batches with 0 confirmed throws, and so do 0 batches with 5 confirmed.
    if (entry.batches > entry.confirmed || (entry.batches == 0) != (entry.confirmed == 0))
        throw JournalError("its numbers do not add up (batches and objects confirmed)");
    // A complete entry has every object confirmed and a completion time; an incomplete one has no
    // completion time.
    if (entry.complete && (entry.confirmed != entry.objects || entry.completed.empty()))
        throw JournalError("its numbers do not add up (complete with objects not confirmed)");
    if (!entry.complete && !entry.completed.empty())
        throw JournalError("its numbers do not add up (a completion time while not complete)");
    return entry;
}

// Earlier versions sent the branch's COMPANY objects with the masters; this one never sends them.
// The objects confirmed in the order sent are the same prefix with those left out, and the
// entry's COMPANY counts say how many of them the prefix held.
void LeaveOutCompanies(ImportJournalEntry& entry, const BranchFileSurvey& survey) {
    // An entry that already counts just the survey's objects is left unchanged.
    if (entry.objects == survey.Objects()) return;
    // Otherwise it must count exactly the survey's objects plus the companies left out. With 100
    // objects and 2 companies left out, an entry of 102 is adjusted and one of 101 throws.
    if (entry.objects != Sum(survey.Objects(), survey.companiesLeftOut))
        throw JournalError("its numbers do not add up (its imports count " +
                           std::to_string(entry.objects) + " objects, the file holds " +
                           std::to_string(survey.Objects()) + ")");
    const auto company =
        std::find_if(entry.types.begin(), entry.types.end(),
                     [](const ImportTypeCounts& t) { return t.type == "COMPANY"; });
    if (company != entry.types.end()) {
        if (company->sent > survey.companiesLeftOut)
            throw JournalError("its numbers do not add up (more COMPANY objects than the file "
                               "holds)");
        // The COMPANY objects sent come off the confirmed count and their counts are dropped: 50
        // confirmed with 2 COMPANY sent leaves 48.
        entry.confirmed -= company->sent;
        entry.types.erase(company);
    }
    entry.objects = survey.Objects();
    // Keeps EntryOf's rule that batches never exceed objects confirmed. Two batches that confirmed
    // only the 2 COMPANY objects leave 0 confirmed and 0 batches.
    entry.batches = std::min(entry.batches, entry.confirmed);
    // A complete entry that lost other than the companies left out fails here, such as 102
    // confirmed with no COMPANY counts against 100 objects.
    if (entry.complete && entry.confirmed != entry.objects)
        throw JournalError("its numbers do not add up (complete with objects not confirmed)");
}

}  // namespace

// Trims, then lower-cases ASCII capitals and the two-byte UTF-8 capitals U+00C0 to U+00DE other
// than U+00D7, so that " ÉCOLE " becomes "école". All other bytes pass unchanged.
std::string NormalisedCompanyName(std::string_view name) {
    std::string text = Trimmed(name);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char& c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        } else if (c == '\xC3' && i + 1 < text.size()) {
            // The capitals of Windows-1252's Latin letters, U+00C0 to U+00DE but the sign U+00D7,
            // in UTF-8: C3 80 to C3 9E.
            char& next = text[++i];
            const auto low = static_cast<unsigned char>(next);
            // Adding 0x20 turns the second byte into that of the small letter: C3 89 becomes C3
            // A9.
            if (low >= 0x80 && low <= 0x9E && low != 0x97) next = static_cast<char>(low + 0x20);
        }
    }
    return text;
}

// GUIDs decide only when both sides have one, compared through the same case folding as names.
// Otherwise the names decide, even when one side has a GUID.
bool SameTarget(const ImportTarget& a, const ImportTarget& b) {
    if (!a.companyGuid.empty() && !b.companyGuid.empty())
        return NormalisedCompanyName(a.companyGuid) == NormalisedCompanyName(b.companyGuid);
    return NormalisedCompanyName(a.company) == NormalisedCompanyName(b.company);
}

Json TypeCountsJson(const std::vector<ImportTypeCounts>& types) {
    Json out = Json::array();
    for (const ImportTypeCounts& t : types) {
        out.push_back({{"type", t.type},
                       {"sent", t.sent},
                       {"created", t.created},
                       {"altered", t.altered},
                       {"combined", t.combined},
                       {"ignored", t.ignored}});
    }
    return out;
}

// Returns the first matching entry, or null. The pointer points into imports and stays good only
// while that vector is not resized.
ImportJournalEntry* ImportJournal::Find(const ImportTarget& target) {
    for (ImportJournalEntry& entry : imports) {
        if (SameTarget(entry.Target(), target)) return &entry;
    }
    return nullptr;
}

const ImportJournalEntry* ImportJournal::Find(const ImportTarget& target) const {
    // The const overload reuses the search; nothing is changed through the cast.
    return const_cast<ImportJournal*>(this)->Find(target);
}

// The whole journal becomes the single first line ParseJournal expects, with no entry lines after
// it; dump(-1) keeps it on one line.
std::string JournalJson(const ImportJournal& journal) {
    Json imports = Json::array();
    for (const ImportJournalEntry& e : journal.imports)
        imports.push_back(EntryJson(e));
    const Json json = {{"kind", JournalKind},
                       {"version", JournalVersion},
                       {"file", {{"size", journal.fileSize}, {"xxh3", journal.fileHash}}},
                       {"imports", imports}};
    // Names that are not valid UTF-8 cannot come from this program; replaced, never thrown.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Only the text before the first line break is the header. Parsing without exceptions yields a
// discarded value for text that is not JSON.
ImportJournal ParseJournal(std::string_view text) {
    const std::size_t firstEnd = text.find('\n');
    const Json json = Json::parse(text.substr(0, firstEnd), nullptr, false);
    if (json.is_discarded()) throw JournalError("it is not JSON");
    try {
        if (!json.is_object() || json.value("kind", std::string()) != JournalKind)
            throw JournalError("it is not an import journal");
        // get<int> throws on a version that is not a number, and that is caught below.
        if (json.at("version").get<int>() != JournalVersion)
            throw JournalError("it is of another version");
        ImportJournal journal;
        journal.fileSize = Count(json.at("file"), "size");
        journal.fileHash = json.at("file").at("xxh3").get<std::string>();
        // Carries each entry's object count into the next EntryOf so that all imports agree on it.
        std::uint64_t objects = 0;
        for (const Json& e : json.at("imports")) {
            journal.imports.push_back(EntryOf(e, objects));
            objects = journal.imports.back().objects;
        }
        // The lines of confirmed batches; a last one without its line end was cut short.
        std::size_t at = firstEnd == std::string_view::npos ? text.size() : firstEnd + 1;
        // The loop stops at the last line break, so text after it is never parsed. With no line
        // break at all, at starts at the end and no line is read.
        for (std::size_t end = text.find('\n', at); end != std::string_view::npos;
             at = end + 1, end = text.find('\n', at)) {
            const Json line = Json::parse(text.substr(at, end - at), nullptr, false);
            if (line.is_discarded() || !line.is_object())
                throw JournalError("a line of it is not JSON");
            const std::uint64_t index = Count(line, "at");
            if (index >= journal.imports.size())
                throw JournalError("a line of it names an import it does not hold");
            // Each line carries a whole entry that replaces the one at its index. Because a line
            // may not confirm fewer objects than the entry it replaces, lines must stay in the
            // order written.
            ImportJournalEntry entry = EntryOf(line.at("entry"), objects);
            if (entry.confirmed < journal.imports[index].confirmed)
                throw JournalError("its numbers do not add up (a line confirms fewer objects)");
            journal.imports[index] = std::move(entry);
        }
        return journal;
    } catch (const Json::exception& e) {
        throw JournalError(std::string("it is not a valid import journal (") + e.what() + ")");
    }
}

namespace {

// The text of the journal at path; false when there is none. Anything but a regular file (a FIFO
// would block the open) is refused unopened.
bool ReadJournalText(const std::string& path, std::string& text) {
    switch (KindOfPath(path)) {
        case PathKind::Missing: return false;
        case PathKind::RegularFile: break;
        case PathKind::Folder:
        case PathKind::Other: throw JournalError("it is not a file");
    }
    try {
        InputFile file(path);
        if (!file.IsRegularFile()) throw JournalError("it is not a file");
        const std::uint64_t size = file.Size();
        if (size > MaxJournalBytes) throw JournalError("it is far too large for a journal");
        // Reads up to the size seen. A file that shrinks meanwhile ends the loop early, and the
        // text keeps only what was read.
        text.resize(static_cast<std::size_t>(size));
        std::size_t got = 0;
        while (got < text.size()) {
            const std::size_t n = file.Read(text.data() + got, text.size() - got);
            if (n == 0) break;
            got += n;
        }
        text.resize(got);
    } catch (const IoError& e) {
        // These error codes count as no journal, as a missing path does above; any other IoError
        // passes on.
        if (e.code() == 2 || IsMissingFileError(e.code())) return false;
        throw;
    }
    return true;
}

}  // namespace

bool LoadImportJournal(const std::string& path, ImportJournal& journal) {
    std::string text;
    if (!ReadJournalText(path, text)) return false;
    // journal is assigned only when ParseJournal succeeds; its JournalError passes on to the
    // caller.
    journal = ParseJournal(text);
    return true;
}

// "march.xml" gives "march.xml.import".
std::string EarlierJournalPath(const std::string& branchFile) { return branchFile + ".import"; }

std::optional<ImportJournal> ParseEarlierJournal(std::string_view text,
                                                 const BranchFileSurvey& survey) {
    // Version 1 is one JSON object that may be indented across lines, so the whole text is parsed,
    // not just its first line.
    const Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded()) throw JournalError("it is not JSON");
    try {
        if (!json.is_object() || json.value("kind", std::string()) != JournalKind)
            throw JournalError("it is not an import journal");
        if (json.at("version").get<int>() != EarlierJournalVersion)
            throw JournalError("it is of another version");
        ImportJournal journal;
        journal.fileSize = Count(json.at("file"), "size");
        journal.fileHash = json.at("file").at("xxh3").get<std::string>();
        // Of another content (the next month's file under the same name): not this file's.
        if (journal.fileSize != survey.size || journal.fileHash != HashText(survey.hash))
            return std::nullopt;
        std::uint64_t objects = 0;
        for (const Json& e : json.at("imports")) {
            // Each entry is checked with its counts as written, COMPANY objects included, before
            // LeaveOutCompanies adjusts it.
            ImportJournalEntry entry = EntryOf(e, objects);
            objects = entry.objects;
            entry.companyGuid.clear();  // keyed by the company's name, as it was
            LeaveOutCompanies(entry, survey);
            journal.imports.push_back(std::move(entry));
        }
        return journal;
    } catch (const Json::exception& e) {
        throw JournalError(std::string("it is not a valid import journal (") + e.what() + ")");
    }
}

bool LoadEarlierJournal(const std::string& path, const BranchFileSurvey& survey,
                        ImportJournal& journal) {
    std::string text;
    if (!ReadJournalText(path, text)) return false;
    std::optional<ImportJournal> earlier = ParseEarlierJournal(text, survey);
    // A journal of another file's content counts as none, as a missing one does.
    if (!earlier) return false;
    journal = std::move(*earlier);
    return true;
}

// Any batch lines after the first line are dropped, since the file gets only the first line. If
// Write throws, Commit is never reached.
void SaveImportJournal(const ImportJournal& journal, const std::string& path) {
    AtomicFileWriter writer(path);
    writer.Write(JournalJson(journal));
    writer.Commit();
}

namespace {

// Runs step on the journal at path; an IoError it throws leaves with the cause seen at the
// path (a full disk, a folder gone), as the whole journal's writes do.
template <typename Step>
auto WithJournalCause(const std::string& path, Step&& step) {
    // step's result is returned as it is. Only an IoError that has no cause yet gets one from
    // WriteFailureCause before it is thrown on; the catch takes a non-const reference so that the
    // cause can be set.
    try {
        return step();
    } catch (IoError& e) {
        if (e.cause().empty()) e.SetCause(WriteFailureCause(e.code(), path));
        throw;
    }
}

}  // namespace

// Opening goes through WithJournalCause too, so a failure to open names the cause seen at the
// path.
JournalAppender::JournalAppender(const std::string& path)
    : path_(path),
      file_(WithJournalCause(path, [&] { return std::make_unique<AppendOnlyFile>(path); })) {}

JournalAppender::~JournalAppender() = default;

void JournalAppender::Record(std::size_t index, const ImportJournalEntry& entry) {
    // Each line holds the entry's index in imports and its full contents, which is the form
    // ParseJournal reads back.
    const Json line = {{"at", index}, {"entry", EntryJson(entry)}};
    const std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    WithJournalCause(path_, [&] { file_->Append(text); });
}

void JournalAppender::Sync() const {
    WithJournalCause(path_, [&] { file_->Sync(); });
}

// The whole journal is written first, so the appended lines follow a first line that already holds
// an entry at index_. Without it, ParseJournal would refuse the lines as naming an import it does
// not hold.
JournalRecorder::JournalRecorder(ImportJournal& journal, std::size_t index, std::string path)
    : journal_(journal), index_(index), path_(std::move(path)) {
    SaveImportJournal(journal_, path_);
    appender_.emplace(path_);
}

JournalRecorder::~JournalRecorder() {
    try {
        Settle();
    } catch (const IoError&) {
        // The line stays written; only its sync failed, and nobody is left to tell.
    }
}

void JournalRecorder::Settle() {
    // Waits on the sync last started by Record, if there is one, before anything else touches the
    // file.
    if (syncing_.valid()) syncing_.get();
}

void JournalRecorder::Record(const ImportJournalEntry& entry) {
    // The previous line's sync ends before another line is appended or the file is rewritten, so
    // at most one sync is under way.
    Settle();
    // Once CompactEvery lines are appended, the whole journal is rewritten instead, and the count
    // starts again from 0.
    if (lines_ >= CompactEvery) {
        Fold(entry);
        return;
    }
    appender_->Record(index_, entry);
    ++lines_;
    // The sync runs on syncer_ while the import goes on. It holds a pointer to the appender, which
    // Fold resets only after Settle has waited for it.
    syncing_ = syncer_.Run([appender = &*appender_] { appender->Sync(); });
}

void JournalRecorder::Fold(const ImportJournalEntry& entry) {
    Settle();
    // The entry goes into the journal in memory, so the rewritten first line holds it and no
    // earlier line is needed.
    journal_.imports[index_] = entry;
    // The appender is closed before the file is replaced, then opened again below on the new file.
    appender_.reset();
    SaveImportJournal(journal_, path_);
    appender_.emplace(path_);  // the file that replaced the one it wrote to
    lines_ = 0;
}

std::string JournalTimeNow() {
    std::tm local{};
    // Gives an empty string when the local time cannot be had.
    if (!ToLocalTime(std::time(nullptr), local)) return {};
    char text[32];
    // The format yields 16 characters for a four-digit year, within the 32 given. strftime returns
    // 0 when the text does not fit, which gives an empty string.
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return std::string(text, n);
}

}  // namespace korvane
