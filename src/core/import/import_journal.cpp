#include "core/import/import_journal.h"

#include <ctime>

#include <nlohmann/json.hpp>

#include "core/platform/input_file.h"
#include "core/platform/local_time.h"
#include "core/platform/text_file.h"

namespace korvane {
namespace {

using Json = nlohmann::json;

constexpr const char* JournalKind = "korvane-cli import journal";
constexpr int JournalVersion = 1;
// A journal is small (a few hundred bytes per target); anything far larger is not one.
constexpr std::uint64_t MaxJournalBytes = 4 * 1024 * 1024;

}  // namespace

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

ImportJournalEntry* ImportJournal::Find(std::string_view server, std::string_view company) {
    for (ImportJournalEntry& entry : imports) {
        if (entry.server == server && entry.company == company) return &entry;
    }
    return nullptr;
}

std::string JournalPathFor(const std::string& branchFile) { return branchFile + ".import"; }

std::string JournalJson(const ImportJournal& journal) {
    Json imports = Json::array();
    for (const ImportJournalEntry& e : journal.imports) {
        imports.push_back({{"server", e.server},
                           {"company", e.company},
                           {"objects", e.objects},
                           {"confirmed", e.confirmed},
                           {"batches", e.batches},
                           {"complete", e.complete},
                           {"started", e.started},
                           {"updated", e.updated},
                           {"completed", e.completed.empty() ? Json() : Json(e.completed)},
                           {"types", TypeCountsJson(e.types)}});
    }
    const Json json = {{"kind", JournalKind},
                       {"version", JournalVersion},
                       {"file", {{"size", journal.fileSize}, {"xxh3", journal.fileHash}}},
                       {"imports", imports}};
    // Names that are not valid UTF-8 cannot come from this program; replaced, never thrown.
    return json.dump(1, ' ', false, Json::error_handler_t::replace) + "\n";
}

ImportJournal ParseJournal(std::string_view text) {
    const Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded()) throw JournalError("it is not JSON");
    try {
        if (json.at("kind").get<std::string>() != JournalKind)
            throw JournalError("it is not an import journal");
        if (json.at("version").get<int>() != JournalVersion)
            throw JournalError("it is of another version");
        ImportJournal journal;
        journal.fileSize = json.at("file").at("size").get<std::uint64_t>();
        journal.fileHash = json.at("file").at("xxh3").get<std::string>();
        for (const Json& e : json.at("imports")) {
            ImportJournalEntry entry;
            entry.server = e.at("server").get<std::string>();
            entry.company = e.at("company").get<std::string>();
            entry.objects = e.at("objects").get<std::uint64_t>();
            entry.confirmed = e.at("confirmed").get<std::uint64_t>();
            entry.batches = e.at("batches").get<std::uint64_t>();
            entry.complete = e.at("complete").get<bool>();
            entry.started = e.at("started").get<std::string>();
            entry.updated = e.at("updated").get<std::string>();
            if (!e.at("completed").is_null())
                entry.completed = e.at("completed").get<std::string>();
            for (const Json& t : e.at("types")) {
                entry.types.push_back({t.at("type").get<std::string>(),
                                       t.at("sent").get<std::uint64_t>(),
                                       t.at("created").get<std::uint64_t>(),
                                       t.at("altered").get<std::uint64_t>(),
                                       t.at("combined").get<std::uint64_t>(),
                                       t.at("ignored").get<std::uint64_t>()});
            }
            if (entry.confirmed > entry.objects)
                throw JournalError("it counts more objects confirmed than the file holds");
            journal.imports.push_back(std::move(entry));
        }
        return journal;
    } catch (const Json::exception& e) {
        throw JournalError(std::string("it is not a valid import journal (") + e.what() + ")");
    }
}

bool LoadImportJournal(const std::string& path, ImportJournal& journal) {
    std::string text;
    try {
        InputFile file(path);
        if (!file.IsRegularFile()) throw JournalError("it is not a file");
        const std::uint64_t size = file.Size();
        if (size > MaxJournalBytes) throw JournalError("it is far too large for a journal");
        text.resize(static_cast<std::size_t>(size));
        std::size_t got = 0;
        while (got < text.size()) {
            const std::size_t n = file.Read(text.data() + got, text.size() - got);
            if (n == 0) break;
            got += n;
        }
        text.resize(got);
    } catch (const IoError& e) {
        if (e.code() == 2 || IsMissingFileError(e.code())) return false;
        throw;
    }
    journal = ParseJournal(text);
    return true;
}

void SaveImportJournal(const ImportJournal& journal, const std::string& path) {
    AtomicFileWriter writer(path);
    writer.Write(JournalJson(journal));
    writer.Commit();
}

std::string JournalTimeNow() {
    std::tm local{};
    if (!ToLocalTime(std::time(nullptr), local)) return {};
    char text[32];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return std::string(text, n);
}

}  // namespace korvane
