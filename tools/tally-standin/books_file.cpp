/*
 * Decodes a books file's bytes to UTF-8, splits the envelope and restores each object into Books.
 * BooksFile keeps the path, the books and the books' changed-byte count as of the last write
 * (written_changes_). The constructor either loads the file or writes fresh books at once.
 * AfterChange and Flush compare the current count with written_changes_ to decide whether to
 * rewrite. Write streams the books through an atomic writer and moves written_changes_ forward
 * only after Commit succeeds.
 */
#include "books_file.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "core/platform/text_file.h"
#include "core/text/windows1252.h"
#include "text_encoding.h"

namespace korvane::standin {
namespace {

// Each input byte becomes one code point, so the reserve fits ASCII exactly and is only a lower
// bound when bytes above 0x7F expand to several UTF-8 bytes.
std::string Windows1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) AppendUtf8(Windows1252ToUnicode(static_cast<unsigned char>(c)), out);
    return out;
}

std::string DecodeBooksText(std::string_view bytes) {
    const bool utf16_bom = bytes.starts_with("\xFF\xFE");
    // Without a mark, UTF-16LE text starting with "<" or a blank has a NUL as its second byte.
    const bool utf16_plain = bytes.size() >= 2 && bytes[0] != '\0' && bytes[1] == '\0';
    // Once either check fires, a failed UTF-16 decode throws instead of falling back, so such
    // bytes never reach the Windows-1252 path.
    if (utf16_bom || utf16_plain) {
        auto text = Utf16LeToUtf8(bytes);
        if (!text) throw std::runtime_error("it looks like UTF-16LE but is not");
        return std::move(*text);
    }
    // The UTF-8 byte-order mark is dropped before validation, so it never reaches the decoded
    // text.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    // Only bytes that are not valid UTF-8 are read as Windows-1252; pure ASCII passes through
    // unchanged.
    return IsValidUtf8(bytes) ? std::string(bytes) : Windows1252ToUtf8(bytes);
}

// Below a million bytes the size rounds up to whole KB (1 gives "1 KB", 1500 gives "2 KB"). Above
// that it truncates to one decimal: 2,345,678 gives 2 and 23 % 10 = 3, so "2.3 MB".
std::string Size(std::uint64_t bytes) {
    if (bytes < 1'000'000) return std::to_string((bytes + 999) / 1000) + " KB";
    return std::to_string(bytes / 1'000'000) + "." + std::to_string(bytes / 100'000 % 10) + " MB";
}

}  // namespace

Books ReadBooks(std::string_view bytes, const std::optional<std::string>& company,
                const std::string& fallback) {
    const std::string text = DecodeBooksText(bytes);
    const EnvelopeSlices slices = SliceEnvelope(text);
    // Any non-empty slicing error aborts before a name is chosen or anything is restored.
    if (!slices.error.empty()) throw std::runtime_error(slices.error);
    std::string name = fallback;
    if (company) {
        name = *company;
    } else if (slices.company && !XmlContentText(*slices.company).empty()) {
        name = XmlContentText(*slices.company);
    }
    Books books(name);
    for (std::size_t i = 0; i < slices.objects.size(); ++i) {
        // Objects are numbered from 1 in the message. The partly restored books are discarded with
        // the exception.
        if (!books.Restore(slices.objects[i])) {
            throw std::runtime_error("object " + std::to_string(i + 1) + " is not well-formed");
        }
    }
    return books;
}

BooksFile::BooksFile(std::string path, const std::optional<std::string>& company,
                     const std::string& fallback_company, std::uint64_t sync_limit)
    : path_(std::move(path)), sync_limit_(sync_limit), books_(company.value_or(fallback_company)) {
    // The error_code overload keeps exists from throwing. On an error it reports false, so Write
    // is tried and its failure names the path.
    std::error_code ec;
    if (!std::filesystem::exists(path_, ec)) {
        Write();
        return;
    }
    std::ifstream in(path_, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only a failed stream that has not reached end-of-file counts as a read error.
    if (!in && !in.eof()) throw std::runtime_error("cannot read the books in " + path_);
    try {
        books_ = ReadBooks(bytes, company, fallback_company);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error("cannot read the books in " + path_ + ": " + e.what());
    }
    // Loaded books count as already written, so Flush does not rewrite an unchanged file.
    written_changes_ = books_.changed_bytes();
}

std::string BooksFile::AfterChange() {
    const std::uint64_t pending = books_.changed_bytes() - written_changes_;
    if (pending == 0) return {};
    const std::uint64_t size = books_.text_bytes();
    // Example: with sync_limit 1,000,000 and 5,000,000 bytes of books, the file is rewritten once
    // pending reaches 2,500,000.
    if (size <= sync_limit_ || 2 * pending >= size) {
        Write();
        return "books written (" + Size(size) + ")";
    }
    return "books file " + Size(pending) + " behind (written when half of them has changed, "
           "and on exit)";
}

void BooksFile::Flush() {
    // Flush ignores sync_limit_ and writes any pending change.
    if (books_.changed_bytes() != written_changes_) Write();
}

void BooksFile::Write() {
    try {
        // Pieces go to the atomic writer, and the file is replaced only at Commit.
        AtomicFileWriter file(path_);
        BooksStream stream(books_, {});
        std::string piece;
        while (stream.Next(piece, 1 << 20)) {
            file.Write(piece);
            piece.clear();
        }
        file.Commit();
    } catch (const IoError& e) {
        throw std::runtime_error("cannot write the books to " + path_ + ": " + e.what());
    }
    // This runs only after a successful Commit. After a failed write the change stays pending, so
    // a later AfterChange or Flush tries again.
    written_changes_ = books_.changed_bytes();
}

}  // namespace korvane::standin
