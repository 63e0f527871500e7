// The launcher of the tests: a korvane-cli.exe run that Wine ended before the program ran is
// told apart from the program's own exit code and launched again.
#include "cli_process.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "scratch_dir.h"

namespace korvane::e2e {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the scope and puts back what was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A stand-in for korvane-cli.exe under Wine that is ended silently with exit code 1 (as the
// wineserver ends a program when it shuts down under it) the first `silentEnds` times, and then
// runs: it prints a line and ends with 5. Returns how many times it was launched.
struct Launches {
    CliResult result;
    int launches;
    std::string testOutput;
};

Launches RunFlakyCli(const fs::path& dir, int silentEnds, bool underWine) {
    const fs::path script = dir / "flaky-cli";
    WriteFile(script, "#!/bin/sh\n"
                      "n=$(cat launches 2>/dev/null || echo 0)\n"
                      "echo $((n + 1)) > launches\n"
                      "[ \"$n\" -ge " + std::to_string(silentEnds) + " ] || exit 1\n"
                      "echo ran; exit 5\n");
    ::chmod(script.c_str(), 0700);
    fs::remove(dir / "launches");
    const ScopedEnv cli("KORVANE_CLI", script.string());
    const ScopedEnv windows("KORVANE_CLI_WINDOWS", underWine ? "1" : "0");
    ::testing::internal::CaptureStdout();
    Launches l{RunCli(dir, {"export"}), 0, ""};
    l.testOutput = ::testing::internal::GetCapturedStdout();
    l.launches = std::stoi(ReadFile(dir / "launches"));
    return l;
}

TEST(WineLaunch, LaunchThatWineEndedIsToldAndLaunchedAgain) {
    const test_support::ScratchDir scratch("korvane-wine-launch");
    const Launches once = RunFlakyCli(scratch.path(), 1, true);
    EXPECT_EQ(once.result.exitCode, 5);
    EXPECT_EQ(once.result.out, "ran\n");
    EXPECT_EQ(once.launches, 2);
    EXPECT_EQ(once.testOutput,
              "[wine] korvane-cli.exe ended with exit code 1 before it wrote a word: Wine ended "
              "the launch, not the program; launching it again (1 of 2)\n");

    // Not under Wine, a silent exit code 1 is the program's own.
    const Launches native = RunFlakyCli(scratch.path(), 1, false);
    EXPECT_EQ(native.result.exitCode, 1);
    EXPECT_EQ(native.launches, 1);
    EXPECT_EQ(native.testOutput, "");
}

TEST(WineLaunch, WineThatKeepsEndingTheLaunchFailsTheTestAsWinesFailure) {
    const test_support::ScratchDir scratch("korvane-wine-launch");
    std::optional<Launches> always;
    EXPECT_NONFATAL_FAILURE(always = RunFlakyCli(scratch.path(), 10, true),
                            "times in a row before it wrote a word (exit code 1): a failure of "
                            "Wine, not of the program");
    ASSERT_TRUE(always.has_value());
    EXPECT_EQ(always->launches, 3);
    EXPECT_EQ(always->result.exitCode, 1);
}

}  // namespace
}  // namespace korvane::e2e
