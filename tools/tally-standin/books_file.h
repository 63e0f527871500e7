#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "books.h"

namespace korvane::standin {

// Reads books from the bytes of a file in Tally's data-interchange form: UTF-8, UTF-16LE (with
// or without a byte-order mark) or, when neither fits, Windows-1252 (a deciphered branch file).
// The company is `company` when given, else the file's SVCURRENTCOMPANY, else `fallback`.
// Throws std::runtime_error saying what is wrong.
Books ReadBooks(std::string_view bytes, const std::optional<std::string>& company,
                const std::string& fallback);

// The head office's books and the file that keeps them, for the next run and for tests to read.
//
// The file is replaced atomically (a temporary file renamed over it), never written in place.
// While the books hold at most `sync_limit` bytes it is rewritten after every import that
// changed them, before the answer goes out. Larger books are rewritten only once the changes
// since the last write amount to half of them, so that a long import costs a constant factor
// of its size in writing, not its square; and always by Flush, when the server stops.
class BooksFile {
public:
    // Loads `path` when it exists; else begins empty books and writes them at once, so that a
    // path that cannot be written shows at start. Throws std::runtime_error.
    BooksFile(std::string path, const std::optional<std::string>& company,
              const std::string& fallback_company, std::uint64_t sync_limit);

    Books& books() { return books_; }
    const Books& books() const { return books_; }
    const std::string& path() const { return path_; }

    // After an import that changed the books: writes them when the rule above says so.
    // Returns a note for the log. Throws std::runtime_error when the file cannot be written.
    std::string AfterChange();
    // Writes whatever the file does not hold yet. Throws std::runtime_error.
    void Flush();

private:
    void Write();

    std::string path_;
    std::uint64_t sync_limit_;
    Books books_;
    std::uint64_t written_changes_ = 0;  // books_.changed_bytes() at the last write
};

}  // namespace korvane::standin
