// The settings file: reading any file content never fails, and a value written into it reads
// back (whatever else the file holds), with the rest of the file kept.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "core/settings/settings_file.h"

namespace {

// A folder of its own for the settings file, removed when the fuzzer ends.
const std::string& Folder() {
    static const struct Scratch {
        Scratch() {
            // In memory where possible: every write of the settings file is synced.
            std::error_code error;
            const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                                   ? std::filesystem::path("/dev/shm")
                                                   : std::filesystem::temp_directory_path();
            path = (base / "korvane-fuzz-settings-XXXXXX").string();
            if (mkdtemp(path.data()) == nullptr) std::abort();
        }
        ~Scratch() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
        std::string path;
    } scratch;
    return scratch.path;
}

// Names and values of the kinds the program writes: letters, digits and a few signs, with no
// blank at either end.
std::string Word(FuzzedDataProvider& input, std::size_t maxLength, bool spaces) {
    static const std::string letters =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./:-";
    std::string word;
    const std::size_t length = input.ConsumeIntegralInRange<std::size_t>(1, maxLength);
    for (std::size_t i = 0; i < length; ++i) {
        const bool space = spaces && i > 0 && i + 1 < length && input.ConsumeBool();
        word.push_back(space ? ' '
                             : letters[input.ConsumeIntegralInRange<std::size_t>(
                                   0, letters.size() - 1)]);
    }
    return word;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string section = input.ConsumeBool() ? "Tally" : Word(input, 12, false);
    const std::string key = input.ConsumeBool() ? "ServerPort" : Word(input, 12, false);
    const std::string value = Word(input, 300, true);
    const std::string content = input.ConsumeRemainingBytesAsString();

    const std::string path = korvane::SettingsPathIn(Folder());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    const korvane::SettingsFile settings(path);
    settings.ReadString(section, key, "fallback");
    settings.ReadString("Configuration", "OutputFileName");

    settings.WriteString(section, key, value);
    if (settings.ReadString(section, key, "fallback") != value) std::abort();
    return 0;
}
