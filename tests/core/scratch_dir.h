#pragma once
// Test support: a fresh folder under the temporary directory, removed with everything in it at
// the end of the test, and whole-file reads and writes.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korvane::test_support {

class ScratchDir {
public:
    // A new folder of a random name: create_directory fails on an existing one, so no two
    // tests (or test programs) ever share one.
    explicit ScratchDir(std::string_view prefix = "korvane-test") {
        std::random_device seed;
        std::mt19937_64 random(seed());
        const auto temp = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            const auto path =
                temp / (std::string(prefix) + "-" + std::to_string(random() % 1000000007));
            std::error_code error;
            if (std::filesystem::create_directory(path, error)) {
                path_ = path;
                return;
            }
        }
        throw std::runtime_error("no new folder under " + temp.string());
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void PutFile(const std::filesystem::path& path, std::string_view content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

}  // namespace korvane::test_support
