/*
 * Hashes a file's whole contents with 64-bit XXH3, reading from offset zero in one-megabyte pieces
 * until a read returns nothing.
 */
#include "core/exportfile/file_hash.h"

#include <string>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "core/platform/input_file.h"

namespace korvane {

std::uint64_t HashOfFile(InputFile& file) {
    XXH3_state_t state;
    XXH3_64bits_reset(&state);
    std::string buffer(1024 * 1024, '\0');
    std::uint64_t offset = 0;
    // The offset is passed on each read, so the hash covers the file from its start.
    while (const std::size_t n = file.ReadAt(offset, buffer.data(), buffer.size())) {
        XXH3_64bits_update(&state, buffer.data(), n);
        offset += n;
    }
    return XXH3_64bits_digest(&state);
}

}  // namespace korvane
