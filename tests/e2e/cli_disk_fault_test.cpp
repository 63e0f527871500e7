// A disk that fails under korvane-cli (a failing disk, a share that fills up only when the
// data is written out): the export, the import, inspect and decipher say which disk and what
// to do, and the earlier files stay as they were. The faults come from a small library
// preloaded into korvane-cli (failing_disk.cpp) that makes syncs or reads fail.
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_process.h"
#include "scratch_dir.h"
#include "standin_process.h"

namespace korvane::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using korvane::testing::StandinProcess;

constexpr const char* FullLine = " is full: make room on it, or choose a folder on another disk.\n";
constexpr const char* FaultLine =
    " reported a fault while it was written: the disk, or its connection (a network folder, a "
    "stick taken out), may be failing. Check it, or choose a folder on another disk.\n";

// korvane-cli's environment with the failing disk preloaded, and `fault` set.
std::map<std::string, std::string> FailingDisk(const std::string& fault, const std::string& value) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {{"LD_PRELOAD", FAILING_DISK_PATH},
            {fault, value},
            // A sanitized build would refuse a library loaded before its runtime.
            {"ASAN_OPTIONS",
             std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0"}};
}
std::map<std::string, std::string> FailingSyncs(int error) {
    return FailingDisk("KORVANE_FAILING_SYNC", std::to_string(error));
}

class CliDiskFault : public ::testing::Test {
protected:
    void SetUp() override {
        if (WindowsBuildUnderTest())
            GTEST_SKIP() << "the failing disk is preloaded into a Linux build";
        fs::create_directory(work_);
        fs::create_directory(out_);
    }

    // A small branch file, exported by korvane-cli (on a sound disk) from the stand-in.
    void ExportBranchFile(const fs::path& file) {
        StandinProcess branch(TALLY_STANDIN_PATH, {"--vouchers", "40"});
        const CliResult r = RunCli(work_, {"export", "--from", "1/4/2024", "--to", "31/3/2025",
                                           "--out", file.string(), "--port",
                                           std::to_string(branch.Port())});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }

    test_support::ScratchDir dir_{"korvane-e2e-disk-fault"};
    fs::path work_ = dir_.path() / "work";
    fs::path out_ = dir_.path() / "out";
};

// Synced along the way (a large export: the file is synced every 32 MiB while it is written)
// or only at the end (a small one), a failed sync ends the export with the disk's cause below
// the message, the earlier file whole and no temporary file left.
TEST_F(CliDiskFault, AnExportWhoseSyncFailsSaysWhichDiskAndKeepsTheEarlierFile) {
    const struct {
        const char* name;
        const char* vouchers;
        int error;
        std::string message;
        const char* cause;
    } cases[] = {
        {"disk full while written", "16000", ENOSPC, "Disk full", FullLine},
        {"disk fault while written", "16000", EIO, "I/O error 1005", FaultLine},
        {"disk fault at the end", "20", EIO, "I/O error 1005", FaultLine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = out_ / "Branch Data.dat";
        WriteFile(file, "an earlier export file\r\n");
        StandinProcess tally(TALLY_STANDIN_PATH, {"--vouchers", c.vouchers});
        const CliResult r = RunCli(work_,
                                   {"export", "--from", "1/4/2024", "--to", "31/3/2025", "--out",
                                    file.string(), "--port", std::to_string(tally.Port())},
                                   FailingSyncs(c.error));
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "korvane-cli: cannot write " + file.string() + ": " + c.message +
                             ".\nThe disk that holds '" + out_.string() + "'" + c.cause);
        EXPECT_EQ(ReadFile(file), "an earlier export file\r\n");
        EXPECT_THAT(Listing(out_), ElementsAre("Branch Data.dat"));
    }
}

// The import's journal on a disk that fails: nothing is sent, and the message says why.
TEST_F(CliDiskFault, AnImportWhoseJournalCannotBeSyncedSaysWhichDisk) {
    const fs::path file = out_ / "PUNE-01.dat";
    ExportBranchFile(file);
    const fs::path log = dir_.path() / "ho.log";
    StandinProcess headOffice(TALLY_STANDIN_PATH,
                              {"--books", (dir_.path() / "books.xml").string()},
                              std::chrono::seconds(10), log.string());
    const fs::path reg = dir_.path() / "register";
    std::map<std::string, std::string> env = FailingSyncs(EIO);
    env["KORVANE_IMPORT_REGISTER"] = reg.string();
    const CliResult r =
        RunCli(work_, {"import", file.string(), "--port", std::to_string(headOffice.Port())}, env);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, ::testing::HasSubstr(": I/O error 1005; nothing was sent.\nThe disk that "
                                            "holds '" + reg.string() + "'" + FaultLine));
    EXPECT_THAT(ReadFile(log), ::testing::Not(::testing::HasSubstr("import '")));
}

// A branch file on a disk that fails when it is read: each command that reads it says so, with
// the folder and what to do, and writes nothing.
TEST_F(CliDiskFault, ABranchFileThatCannotBeReadSaysTheDiskReportedAFault) {
    const fs::path file = out_ / "PUNE-01.dat";
    ExportBranchFile(file);
    const std::string expected =
        "korvane-cli: cannot read " + file.string() + ": I/O error 1005.\nThe disk that holds '" +
        out_.string() +
        "' reported a fault while it was read: the disk, or its connection (a network folder, a "
        "stick taken out), may be failing. Check it, or copy the file to another disk and try "
        "again.\n";
    std::map<std::string, std::string> env = FailingDisk("KORVANE_FAILING_READ", "/PUNE-01.dat");
    env["KORVANE_IMPORT_REGISTER"] = (dir_.path() / "register").string();
    const std::vector<std::vector<std::string>> commands = {
        {"inspect", file.string()},
        {"decipher", file.string(), (out_ / "plain.xml").string()},
        // Tally is not asked: the file is read first.
        {"import", file.string(), "--port",
         std::to_string(korvane::testing::UnusedLoopbackPort())},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0]);
        const CliResult r = RunCli(work_, command, env);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_THAT(r.err, ::testing::EndsWith(expected));
        EXPECT_THAT(Listing(out_), ElementsAre("PUNE-01.dat"));
    }
}

}  // namespace
}  // namespace korvane::e2e
