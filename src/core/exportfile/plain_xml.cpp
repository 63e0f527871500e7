/*
 * Tells plain XML text from an enciphered export by its first 512 bytes. IsPlainXmlFile reads
 * those bytes and hands them to LooksLikePlainXml, which drops a byte-order mark, refuses control
 * characters and checks that the text opens markup. PlainXmlMessage words the refusal for a path.
 */
#include "core/exportfile/plain_xml.h"

#include <cctype>
#include <cstddef>

#include "core/platform/input_file.h"
#include "core/platform/text_file.h"

namespace korvane {
namespace {

// Enough to tell text from enciphered bytes, which hold a control character every few dozen.
constexpr std::size_t LookedAt = 512;

// UTF-16LE text as its low bytes, when every high byte is zero; else nothing.
std::string LowBytes(std::string_view utf16) {
    std::string low;
    // A trailing odd byte is dropped. A non-zero high byte gives empty text, which
    // LooksLikePlainXml then refuses as holding no '<'.
    for (std::size_t i = 0; i + 1 < utf16.size(); i += 2) {
        if (utf16[i + 1] != '\0') return {};
        low.push_back(utf16[i]);
    }
    return low;
}

}  // namespace

bool LooksLikePlainXml(std::string_view start) {
    // UTF-16LE is tested through its low bytes as single-byte text: FF FE 3C 00 3F 00 is tested as
    // "<?".
    if (start.starts_with("\xFF\xFE")) return LooksLikePlainXml(LowBytes(start.substr(2)));
    if (start.starts_with("\xEF\xBB\xBF")) start.remove_prefix(3);
    for (const char c : start) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && c != '\t' && c != '\r' && c != '\n') return false;
    }
    const std::size_t open = start.find_first_not_of(" \t\r\n");
    // Empty or all-blank text fails, as do a first non-blank byte other than '<' and a '<' that is
    // the last byte looked at.
    if (open == std::string_view::npos || start[open] != '<' || open + 1 >= start.size())
        return false;
    const char next = start[open + 1];
    return std::isalpha(static_cast<unsigned char>(next)) != 0 || next == '?' || next == '!' ||
           next == '_';
}

bool IsPlainXmlFile(const std::string& path) {
    try {
        InputFile file(path);
        if (!file.IsRegularFile()) return false;
        std::string start(LookedAt, '\0');
        std::size_t got = 0;
        // A read may return fewer bytes than asked for, so reading goes on until 512 bytes or the
        // end of the file.
        while (got < start.size()) {
            const std::size_t n = file.Read(start.data() + got, start.size() - got);
            if (n == 0) break;
            got += n;
        }
        start.resize(got);
        return LooksLikePlainXml(start);
    } catch (const IoError&) {
        return false;
    }
}

std::string PlainXmlMessage(std::string_view path) {
    return std::string(path) +
           " is a plain XML file, not an enciphered export; it may have been deciphered "
           "already.";
}

}  // namespace korvane
