/*
 * Tests SettingsFile, WriteIniValue and SettingsPathIn against real files in a fresh scratch
 * folder for each test, which is removed afterwards. Files are set up with PutFile before reads,
 * and after writes they are compared byte for byte with ReadFile. The cases check the INI parsing
 * rules used by ReadString and its fallback, and that each read sees the file as it is now. They
 * also check that writes keep the existing layout and line ends, and how bad names and refused
 * writes are reported.
 */
#include "core/settings/settings_file.h"

#include <gtest/gtest.h>

#include "scratch_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace korvane {
namespace {

namespace fs = std::filesystem;

using test_support::PutFile;
using test_support::ReadFile;

// The members are initialised in declaration order, so scratch_ must come first: dir_ and path_
// are built from it.
class SettingsFileTest : public ::testing::Test {
protected:
    test_support::ScratchDir scratch_{"korvane-ini"};
    fs::path dir_ = scratch_.path();
    std::string path_ = SettingsPathIn(dir_.string());
};

// Without a fallback argument, a missing value reads as the empty string. A read never creates the
// file.
TEST_F(SettingsFileTest, MissingFileGivesTheFallbackAndIsNotCreated) {
    const SettingsFile ini(path_);
    EXPECT_EQ(ini.ReadString("Tally", "ServerPort", "9000"), "9000");
    EXPECT_EQ(ini.ReadString("Tally", "ServerPort"), "");
    EXPECT_FALSE(fs::exists(path_));
}

struct ReadCase {
    const char* what;
    std::string section;
    std::string key;
    std::string expected;  // the fallback is "<fb>"
};

// The file starts with a UTF-8 mark, mixes CRLF and LF line ends, and ends without a line end.
TEST_F(SettingsFileTest, ReadsPlainIniAsTheProfileFunctionsDo) {
    // 3000 characters, longer than the 2047 that a read returns.
    const std::string longValue(3000, 'v');
    PutFile(path_,
            "\xEF\xBB\xBF"
            "orphan=before any section\r\n"
            "; a comment\r\n"
            "# another = comment\r\n"
            "\r\n"
            "[Tally]\r\n"
            "ServerPort = 9001\r\n"
            "  ServerAddress\t=\t 10.0.0.5  \r\n"
            "serverport=first occurrence wins\r\n"
            "Empty=\r\n"
            "QuotedEmpty=\"\"\r\n"
            "Double=\"C:\\My Data\\out.dat\"\r\n"
            "Single='x'\r\n"
            "Mismatched=\"x'\r\n"
            "Lone=\"\r\n"
            "Inner=a \"b\" c\r\n"
            "NoEquals\r\n"
            "Long=" + longValue + "\r\n"
            "[ configuration ]\n"
            "OutputFileName=/data/out.dat\n"
            "[Tally]\n"
            "Later=second section of the same name\n"
            "[Other]\n"
            "Key=other\n"
            "Last=no line end");
    // The first occurrence of a key wins regardless of letter case. An empty value, even "" in
    // quotes, gives the fallback. Only a matching pair of quotes around the whole value is
    // stripped. A key before any section cannot be reached.
    const ReadCase cases[] = {
        {"spaces around = and names", "Tally", "ServerPort", "9001"},
        {"tabs and spaces trimmed", "Tally", "ServerAddress", "10.0.0.5"},
        {"names ignore letter case", "TALLY", "serveraddress", "10.0.0.5"},
        {"empty value is missing", "Tally", "Empty", "<fb>"},
        {"empty after quotes", "Tally", "QuotedEmpty", "<fb>"},
        {"double quotes stripped", "Tally", "Double", "C:\\My Data\\out.dat"},
        {"single quotes stripped", "Tally", "Single", "x"},
        {"mismatched quotes kept", "Tally", "Mismatched", "\"x'"},
        {"lone quote kept", "Tally", "Lone", "\""},
        {"inner quotes kept", "Tally", "Inner", "a \"b\" c"},
        {"line without =", "Tally", "NoEquals", "<fb>"},
        {"long value cut", "Tally", "Long", std::string(2047, 'v')},
        {"section name trimmed, LF ends", "Configuration", "OutputFileName", "/data/out.dat"},
        {"repeated section searched too", "Tally", "Later", "second section of the same name"},
        {"key of another section", "Tally", "Key", "<fb>"},
        {"key before any section", "", "orphan", "<fb>"},
        {"comment is no key", "Tally", "# another", "<fb>"},
        {"missing section", "Nowhere", "Key", "<fb>"},
        {"last line without line end", "Other", "Last", "no line end"},
    };
    const SettingsFile ini(path_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ini.ReadString(c.section, c.key, "<fb>"), c.expected);
    }
}

// The SettingsFile is built before the file exists, and every read follows later rewrites and the
// removal.
TEST_F(SettingsFileTest, EveryReadSeesTheFileAsItIsNow) {
    const SettingsFile ini(path_);
    PutFile(path_, "[Tally]\nServerPort=9001\n");
    EXPECT_EQ(ini.ReadString("Tally", "ServerPort", "9000"), "9001");
    PutFile(path_, "[Tally]\nServerPort=9002\n");
    EXPECT_EQ(ini.ReadString("Tally", "ServerPort", "9000"), "9002");
    fs::remove(path_);
    EXPECT_EQ(ini.ReadString("Tally", "ServerPort", "9000"), "9000");
}

// A new file gets LF line ends and no mark. Each new section after the first is preceded by a
// blank line.
TEST_F(SettingsFileTest, FirstWritesCreateFileAndSection) {
    WriteIniValue(path_, "Configuration", "SVFROMDATE", "1-4-2024");
    WriteIniValue(path_, "Configuration", "SVTODATE", "31.3.2025");
    EXPECT_EQ(ReadFile(path_), "[Configuration]\nSVFROMDATE=1-4-2024\nSVTODATE=31.3.2025\n");
    WriteIniValue(path_, "Tally", "ServerPort", "9000");
    EXPECT_EQ(ReadFile(path_),
              "[Configuration]\nSVFROMDATE=1-4-2024\nSVTODATE=31.3.2025\n\n[Tally]\nServerPort=9000\n");
}

// Writes keep the mark, the CRLF line ends, the comments and blank lines. A replacement keeps the
// key's own spelling and spacing. A new key goes after the section's last key, before trailing
// comments. A missing final line end is added first.
TEST_F(SettingsFileTest, WritesChangeOnlyTheirKeyAndKeepTheFilesStyle) {
    PutFile(path_,
            "\xEF\xBB\xBF; settings\r\n"
            "[Tally]\r\n"
            "ServerPort = 9000\r\n"
            "serverport=duplicate\r\n"
            "# note\r\n"
            "\r\n"
            "[Configuration]\r\n"
            "OutputFileName=C:\\BranchData.dat\r\n"
            "\r\n"
            "[Extra]\r\n"
            "Other=kept");
    const SettingsFile ini(path_);
    ini.WriteString("TALLY", "SERVERPORT", "9100");         // first occurrence, own spelling
    ini.WriteString("Tally", "ServerAddress", "10.1.1.1");  // after the section's last key
    ini.WriteString("Configuration", "SVTODATE", "2/2/2025");
    ini.WriteString("Extra", "New", "added");               // last line had no line end
    ini.WriteString("Fresh", "Key", "value");
    EXPECT_EQ(ReadFile(path_),
              "\xEF\xBB\xBF; settings\r\n"
              "[Tally]\r\n"
              "ServerPort = 9100\r\n"
              "serverport=duplicate\r\n"
              "ServerAddress=10.1.1.1\r\n"
              "# note\r\n"
              "\r\n"
              "[Configuration]\r\n"
              "OutputFileName=C:\\BranchData.dat\r\n"
              "SVTODATE=2/2/2025\r\n"
              "\r\n"
              "[Extra]\r\n"
              "Other=kept\r\n"
              "New=added\r\n"
              "\r\n"
              "[Fresh]\r\n"
              "Key=value\r\n");
    EXPECT_EQ(ini.ReadString("Tally", "ServerPort"), "9100");
}

TEST_F(SettingsFileTest, WrittenValuesReadBack) {
    const SettingsFile ini(path_);
    struct Case {
        std::string written;
        std::string read;
    };
    const Case cases[] = {
        {"C:\\BranchData.dat", "C:\\BranchData.dat"},
        {"/home/user/My Exports/out.dat", "/home/user/My Exports/out.dat"},
        {"a=b;c#d[e]", "a=b;c#d[e]"},
        {"\"quoted\"", "quoted"},
        {"'quoted'", "quoted"},
        {"", "<fb>"},
        {std::string(3000, 'z'), std::string(2047, 'z')},
        // A line break or zero byte ends the value: it can add no keys or sections.
        {"9000\r\n[Evil]\r\nServerAddress=attacker", "9000"},
        {"first\nServerAddress=attacker", "first"},
        {"cr\rServerAddress=attacker", "cr"},
        {std::string("nul\0tail", 8), "nul"},
    };
    // The same key is overwritten each time. The checks of the other keys and sections show that
    // no written value ever created a line of its own.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        ini.WriteString("Tally", "ServerPort", c.written);
        EXPECT_EQ(ini.ReadString("Tally", "ServerPort", "<fb>"), c.read);
        EXPECT_EQ(ini.ReadString("Tally", "ServerAddress", "<fb>"), "<fb>");
        EXPECT_EQ(ini.ReadString("Evil", "ServerAddress", "<fb>"), "<fb>");
    }
    // The raw file never holds the text that followed a line break or zero byte.
    EXPECT_EQ(ReadFile(path_).find("attacker"), std::string::npos);
}

// A write is refused once because a folder stands at the file's path and once because the parent
// folder is missing. Both times the message names the path as given.
TEST_F(SettingsFileTest, RefusedWriteRaisesUnableToWriteWithTheFullPath) {
    // path_ is dir_ joined with korvane.ini, so this folder takes the file's place.
    fs::create_directory(dir_ / "korvane.ini");  // a folder where the file should be
    const std::string missingFolder = (dir_ / "none" / "korvane.ini").string();
    for (const std::string& path : {path_, missingFolder}) {
        SCOPED_TRACE(path);
        try {
            WriteIniValue(path, "Tally", "ServerPort", "9000");
            ADD_FAILURE() << "no error";
        } catch (const SettingsWriteError& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
        }
    }

    // A relative path is reported as the full path it stands for.
    const fs::path before = fs::current_path();
    // The working directory is process-wide, so the relative path below resolves inside the
    // scratch folder.
    fs::current_path(dir_);
    try {
        WriteIniValue("none/korvane.ini", "Tally", "ServerPort", "9000");
        ADD_FAILURE() << "no error";
    } catch (const SettingsWriteError& e) {
        // On Windows with the drive letter and backslashes only.
        EXPECT_EQ(std::string(e.what()),
                  "Unable to write to " +
                      (fs::current_path() / "none/korvane.ini").make_preferred().string());
    }
    // Restores the working directory for later tests in the same process.
    fs::current_path(before);
}

// The rejected names are: an empty one, a section holding ']', a key holding '=', a key starting
// with ';', ' ' or '[', and a name with a line break. Each throws std::invalid_argument, and the
// file is never created.
TEST_F(SettingsFileTest, NamesThatCouldNotBeReadBackAreRejected) {
    const SettingsFile ini(path_);
    const std::pair<std::string, std::string> bad[] = {
        {"", "Key"},     {"Sec]tion", "Key"}, {"Tally", ""},     {"Tally", "a=b"},
        {"Tally", ";x"}, {"Tally", " x"},     {"Ta\nlly", "Key"}, {"Tally", "[x"},
    };
    for (const auto& [section, key] : bad) {
        SCOPED_TRACE(section + "/" + key);
        EXPECT_THROW(ini.WriteString(section, key, "v"), std::invalid_argument);
    }
    EXPECT_FALSE(fs::exists(path_));
}

// A trailing slash adds no second separator, and an empty folder gives the bare file name.
TEST(SettingsPathTest, JoinsFolderAndFileName) {
    EXPECT_EQ(SettingsPathIn("/home/user/branch"), "/home/user/branch/korvane.ini");
    EXPECT_EQ(SettingsPathIn("/home/user/branch/"), "/home/user/branch/korvane.ini");
    EXPECT_EQ(SettingsPathIn("/"), "/korvane.ini");
    EXPECT_EQ(SettingsPathIn(""), "korvane.ini");
}

}  // namespace
}  // namespace korvane
