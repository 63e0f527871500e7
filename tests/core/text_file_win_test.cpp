// The Windows file writer: replacement through MoveFileExW, temporary files that a live writer
// keeps and a killed one leaves to the next, and the errors of the table for what Windows
// refuses. Runs under Wine and on Windows.
#include "core/platform/text_file.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include "core/platform/paths.h"
#include "core/platform/windows_api.h"
#include "scratch_dir.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test_support::PutFile;
using test_support::ReadFile;

// std::filesystem reads and writes narrow names in the ANSI code page; ours are UTF-8.
fs::path Utf8Path(const std::string& name) {
    return fs::path(std::u8string(name.begin(), name.end()));
}
std::string Utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

class WindowsTextFileTest : public ::testing::Test {
protected:
    std::set<std::string> Entries() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.insert(Utf8(e.path().filename()));
        return names;
    }
    std::string Target(const std::string& name) const { return Utf8(dir_ / Utf8Path(name)); }

    test_support::ScratchDir scratch_{"korvane-text"};
    fs::path dir_ = scratch_.path();
};

TEST_F(WindowsTextFileTest, ReplacesTheTargetWholeUnderNamesOfAnyAlphabet) {
    for (const std::string name :
         {"out.dat", "Br\xC3\xA4nch.dat", "\xE0\xA4\xB6\xE0\xA4\xBE.dat"}) {
        SCOPED_TRACE(name);
        PutFile(dir_ / Utf8Path(name), std::string(100000, 'x'));
        WriteTextFile("<ENVELOPE/>", Target(name));
        EXPECT_EQ(ReadFile(dir_ / Utf8Path(name)), "<ENVELOPE/>\r\n");
    }
    EXPECT_EQ(Entries().size(), 3u) << "no temporary file is left";
}

TEST_F(WindowsTextFileTest, LiveWritersTemporaryIsKeptAndAKilledOnesRemoved) {
    AtomicFileWriter live(Target("out.dat"));
    live.Write("live");
    // A writer that was killed leaves a temporary file of the same pattern that nobody holds.
    const std::string stale = ".out.dat.korvane-tmp-abc123";
    PutFile(dir_ / stale, "stale");
    EXPECT_EQ(RemoveStaleTemporaries(Target("out.dat")), 1u);
    EXPECT_FALSE(fs::exists(dir_ / stale));
    EXPECT_TRUE(fs::exists(live.TemporaryPath()));
    live.Commit();
    EXPECT_EQ(ReadFile(dir_ / "out.dat"), "live");
    EXPECT_EQ(Entries(), std::set<std::string>{"out.dat"});
}

TEST_F(WindowsTextFileTest, RefusedTargetsRaiseTheTableErrorAndLeaveEarlierFilesAlone) {
    fs::create_directory(dir_ / "folder");
    PutFile(dir_ / "readonly.dat", "earlier");
    SetFileAttributesW(Utf8ToWide(Target("readonly.dat")).c_str(), FILE_ATTRIBUTE_READONLY);
    const struct {
        std::string target;
        int code;
    } cases[] = {
        {Target("folder"), 5},
        {Target("readonly.dat"), 5},
        {(dir_ / "missing" / "x.dat").string(), 3},
        {"", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        try {
            WriteTextFile("new", c.target);
            ADD_FAILURE() << "no error";
        } catch (const IoError& e) {
            EXPECT_EQ(e.code(), c.code) << e.what();
        }
    }
    SetFileAttributesW(Utf8ToWide(Target("readonly.dat")).c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(ReadFile(dir_ / "readonly.dat"), "earlier");
    EXPECT_EQ(Entries(), (std::set<std::string>{"folder", "readonly.dat"}));
}

TEST_F(WindowsTextFileTest, DiscardedWriterLeavesNothing) {
    {
        AtomicFileWriter writer(Target("out.dat"));
        writer.Write(std::string(1 << 20, 'y'));
        writer.Flush();
        EXPECT_EQ(writer.BytesWritten(), 1u << 20);
    }
    EXPECT_TRUE(Entries().empty());
}

// The device's own faults, from a write (Windows' error) or a failed sync (EIO), get the
// line that says the disk reported a fault; an error of the path does not.
TEST(WindowsIoError, DiskFaultsSayTheDiskReportedOne) {
    for (const int code : {IoErrorFromWindows(ERROR_CRC).code(),
                           IoErrorFromWindows(ERROR_IO_DEVICE).code(),
                           IoErrorFromWindows(ERROR_NETNAME_DELETED).code(),
                           IoErrorFromErrno(EIO).code()}) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(IsDiskFaultCode(code));
        EXPECT_NE(WriteFailureCause(code, "C:\\branch\\out.dat").find("reported a fault"),
                  std::string::npos);
    }
    EXPECT_FALSE(IsDiskFaultCode(IoErrorFromWindows(ERROR_FILE_EXISTS).code()));
}

TEST(WindowsPaths, FullPathsHaveADriveLetterAndBackslashes) {
    const fs::path before = fs::current_path();
    test_support::ScratchDir scratch;
    fs::current_path(scratch.path());
    const std::string cwd = FullPath(".");
    EXPECT_EQ(FullPath("korvane.ini"), cwd + "\\korvane.ini");
    fs::current_path(before);
    EXPECT_EQ(FullPath("C:/x/y/korvane.ini"), "C:\\x\\y\\korvane.ini");
    EXPECT_EQ(FullPath("C:\\x\\korvane.ini"), "C:\\x\\korvane.ini");
    EXPECT_EQ(cwd.substr(1, 2), ":\\");
    EXPECT_EQ(PathInFolder("C:\\Users\\u", "korvane.ini"), "C:\\Users\\u\\korvane.ini");
    EXPECT_EQ(PathInFolder("C:/Users/u/", "korvane.ini"), "C:/Users/u/korvane.ini");
    EXPECT_EQ(PathInFolder("C:/Users/u", "korvane.ini"), "C:/Users/u/korvane.ini");
    EXPECT_EQ(PathInFolder("C:", "korvane.ini"), "C:korvane.ini");
    EXPECT_EQ(PathInFolder("", "korvane.ini"), "korvane.ini");
}

TEST(WindowsPaths, DefaultOutputFileIsInTheUserProfile) {
    const std::string profile = UserFolder();
    ASSERT_FALSE(profile.empty());
    EXPECT_EQ(DefaultOutputFile(), profile + "\\BranchData.dat");
    EXPECT_NE(DefaultOutputFile(), "C:\\BranchData.dat");
}

}  // namespace
}  // namespace korvane
