/*
 * Tests the POSIX file writer. WriteTextFile writes a text and a CRLF through a temporary file,
 * which then replaces the target whole. AtomicFileWriter streams pieces with Write, makes them
 * visible only at Commit and removes its temporary at Discard or when it is destroyed uncommitted.
 * After a Commit or a failed Write, any further Write or Commit throws std::logic_error.
 * RemoveStaleTemporaries clears temporaries that no live writer holds. IoError maps errno values
 * to the table's codes and messages, with a cause line that names the path.
 */
#include "core/run/parse_error_report.h"
#include "core/platform/text_file.h"

#include <gtest/gtest.h>

#include "scratch_dir.h"
#include "small_disk.h"

#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

namespace korvane {
namespace {

namespace fs = std::filesystem;

using test_support::PutFile;
using test_support::ReadFile;

// Builds the cause line for a folder the user may not write in, so the sysfs test and the
// read-only folder test compare against the same wording.
std::string FolderNotWritable(const fs::path& folder) {
    return "The folder '" + folder.string() +
           "' is not writable for this user: choose a folder of your own, such as your home "
           "folder, or ask for permission to write in it.";
}

// Each test gets a scratch folder of its own. dir_ is declared after scratch_ so that scratch_
// already exists when dir_ is initialised from it.
class TextFileTest : public ::testing::Test {
protected:
    // Lists the direct entries by name, dot-names included, so a temporary left behind
    // (".out.dat.korvane-tmp-…") shows up in the set.
    std::set<std::string> Entries() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename());
        return names;
    }

    test_support::ScratchDir scratch_{"korvane-text"};
    fs::path dir_ = scratch_.path();
};

TEST_F(TextFileTest, WritesTheTextUnchangedFollowedByCrLf) {
    // The third text is built with an explicit length of 11 because it holds a NUL byte, where the
    // string constructor would otherwise stop; the literal is split after \x1a so that the hex
    // escape does not take in the 'e'.
    const std::string texts[] = {
        "",
        "<ENVELOPE/>",
        std::string("a\0b\nc\rd\x1a" "e\r\n\xff", 11),  // bytes 0, 10, 13, 26 pass unchanged
    };
    const fs::path target = dir_ / "out.dat";
    for (const auto& text : texts) {
        // The same target is written three times, each write replacing the last; the empty text
        // must give a file of just CRLF.
        WriteTextFile(text, target.string());
        EXPECT_EQ(ReadFile(target), text + "\r\n");
    }
    EXPECT_EQ(Entries(), std::set<std::string>{"out.dat"});  // no temporary left behind
}

TEST_F(TextFileTest, ReplacesALongerFileWholeAndKeepsItsMode) {
    const fs::path target = dir_ / "out.dat";
    // The old file of 10000 bytes is far longer than the new 5, so any tail of the old content
    // left in place would show.
    PutFile(target, std::string(10000, 'x'));
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    WriteTextFile("new", target.string());
    EXPECT_EQ(ReadFile(target), "new\r\n");
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits of st_mode.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A new file holds the company's books: only its owner may read it, whatever the umask.
TEST_F(TextFileTest, NewFileIsOwnerOnlyWhateverTheUmask) {
    // Each umask gets its own file, named by the mask in decimal: 022 gives "new18.dat".
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{027}}) {
        const fs::path target = dir_ / ("new" + std::to_string(mask) + ".dat");
        const mode_t old = umask(mask);
        WriteTextFile("x", target.string());
        // The umask is restored before the ASSERT below, so a failing ASSERT that returns early
        // leaves the process umask as it was.
        umask(old);
        struct stat st {};
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << "umask " << mask;
    }
}

TEST_F(TextFileTest, RelativeNameResolvesAgainstTheCurrentFolder) {
    const fs::path before = fs::current_path();
    fs::current_path(dir_);
    // ParseErrorFileName is relative, and the check reads dir_/Parse.err, so the file must land in
    // the current folder set just above.
    WriteTextFile("<bad", ParseErrorFileName);
    fs::current_path(before);
    EXPECT_EQ(ReadFile(dir_ / "Parse.err"), "<bad\r\n");
}

TEST_F(TextFileTest, WritesThroughASymbolicLink) {
    fs::create_directory(dir_ / "real");
    PutFile(dir_ / "real" / "out.dat", "old");
    // A relative link target resolves against the link's folder, so link.dat reaches real/out.dat.
    fs::create_symlink("real/out.dat", dir_ / "link.dat");
    // This link points at a file that does not exist yet: writing through it must create
    // real/new.dat rather than replace the link.
    fs::create_symlink("real/new.dat", dir_ / "dangling.dat");

    WriteTextFile("one", (dir_ / "link.dat").string());
    WriteTextFile("two", (dir_ / "dangling.dat").string());

    // Both links survive as links: the new content goes to where each one points.
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.dat"));
    EXPECT_EQ(ReadFile(dir_ / "real" / "out.dat"), "one\r\n");
    EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.dat"));
    EXPECT_EQ(ReadFile(dir_ / "real" / "new.dat"), "two\r\n");
}

// A link that another user planted in a shared folder such as /tmp, pointing at one of our
// files: following it would let them choose what we overwrite. The kernel's rule decides.
TEST_F(TextFileTest, LinkPlantedInASharedFolderIsNotFollowed) {
    // lchown to another user needs root, so only root can set up these rows.
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user (lchown)";
    constexpr uid_t Root = 0;
    constexpr uid_t Other = 65534;  // nobody
    const struct {
        const char* what;
        mode_t folderMode;
        uid_t folderOwner;
        uid_t linkOwner;
        bool followed;
    } cases[] = {
        {"another user's link in a sticky folder open to all", 01777, Root, Other, false},
        {"our own link there", 01777, Other, Root, true},
        {"a link of the folder's owner", 01777, Other, Other, true},
        {"another user's link in a folder that is not sticky", 0777, Root, Other, true},
        {"another user's link in a sticky folder not open to all", 01775, Root, Other, true},
    };
    const fs::path victim = dir_ / "victim.dat";
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The victim is reset for every row, because a row that follows the link overwrites it.
        PutFile(victim, "the victim's own");
        // Each row gets a folder of its own (shared1 to shared5), because mode and owners differ
        // from row to row.
        const fs::path shared = dir_ / ("shared" + std::to_string(++n));
        fs::create_directory(shared);
        ASSERT_EQ(chmod(shared.c_str(), c.folderMode), 0);
        ASSERT_EQ(chown(shared.c_str(), c.folderOwner, c.folderOwner), 0);
        const fs::path link = shared / "plain.xml";
        fs::create_symlink(victim, link);
        ASSERT_EQ(lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
        try {
            WriteTextFile("planted", link.string());
            EXPECT_TRUE(c.followed);
            EXPECT_EQ(ReadFile(victim), "planted\r\n");
        } catch (const IoError& e) {
            EXPECT_FALSE(c.followed);
            // A refused link raises the access-denied error and leaves the victim's content as it
            // was.
            EXPECT_STREQ(e.what(), "File access denied");
            EXPECT_EQ(ReadFile(victim), "the victim's own");
        }
        EXPECT_TRUE(fs::is_symlink(link));
        // Followed or refused, the shared folder ends with exactly one entry, the link, so no
        // temporary is left beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(shared), fs::directory_iterator()), 1);
    }
}

TEST_F(TextFileTest, LongNamesAreWrittenUnderTheirFullName) {
    // 255 is the longest name a folder entry may have; the temporary name must fit too.
    const std::string name(255, 'n');
    // Only the outcome is checked: one entry under the full 255-character name and no temporary
    // left.
    WriteTextFile("x", (dir_ / name).string());
    EXPECT_EQ(Entries(), std::set<std::string>{name});
}

// The target and cause are functions of the scratch folder because the paths differ on every run.
// code and message are the table's number and what(); cause is the line below it.
struct FailureCase {
    const char* what;
    std::function<std::string(const fs::path&)> target;
    int code;
    const char* message;
    std::function<std::string(const fs::path&)> cause;  // the line below the message
};

TEST_F(TextFileTest, RefusedNamesRaiseTheTableErrorWithTheirCauseAndLeaveEarlierFilesAlone) {
    // A plain file and a folder serve as obstacles in the rows below; both are checked afterwards
    // to be untouched.
    PutFile(dir_ / "plain", "keep");
    fs::create_directory(dir_ / "folder");
    const FailureCase cases[] = {
        {"missing folder",
         [](const fs::path& d) { return (d / "none" / "sub" / "out.dat").string(); }, 3,
         "Invalid filename",
         [](const fs::path& d) {
             // The cause names the target's own folder, none/sub, even though none is the first
             // folder that is missing.
             return "The folder '" + (d / "none" / "sub").string() +
                    "' does not exist: create it, or choose a file in a folder that exists.";
         }},
        {"folder is a file", [](const fs::path& d) { return (d / "plain" / "out.dat").string(); },
         3, "Invalid filename",
         [](const fs::path& d) {
             return "'" + (d / "plain").string() +
                    "' is a file, not a folder: choose a file in a folder that exists.";
         }},
        {"name too long", [](const fs::path& d) { return (d / std::string(300, 'n')).string(); },
         3, "Invalid filename",
         [](const fs::path&) {
             // 300 characters is over the 255 that a folder entry may hold.
             return std::string(
                 "A name in the path is longer than 255 characters: choose a shorter one.");
         }},
        {"empty name", [](const fs::path&) { return std::string(); }, 3, "Invalid filename",
         [](const fs::path&) { return std::string("No file name was given."); }},
        {"name ends in a slash", [](const fs::path& d) { return (d / "none").string() + "/"; },
         3, "Invalid filename",
         [](const fs::path& d) {
             // The cause quotes the name as given, trailing slash included.
             return "'" + (d / "none").string() +
                    "/' ends in a folder separator: add the name of a file.";
         }},
        {"target is a folder", [](const fs::path& d) { return (d / "folder").string(); }, 5,
         "File access denied",
         [](const fs::path& d) {
             return "'" + (d / "folder").string() +
                    "' is a folder: give the name of a file to write (inside it or elsewhere).";
         }},
        {"target is a device", [](const fs::path&) { return std::string("/dev/null"); }, 5,
         "File access denied",
         [](const fs::path&) {
             // A device refused as a target raises code 5, the same as a folder.
             return std::string("'/dev/null' is not an ordinary file (a device, a pipe or a "
                                "socket): choose another name.");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            WriteTextFile("new", c.target(dir_));
            ADD_FAILURE() << "no error";
        } catch (const IoError& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_STREQ(e.what(), c.message);
            EXPECT_EQ(e.cause(), c.cause(dir_));
        }
    }
    // After every refusal, dir_ still holds only the two obstacles and the plain file keeps its
    // content.
    EXPECT_EQ(ReadFile(dir_ / "plain"), "keep");
    EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
    EXPECT_EQ(Entries(), (std::set<std::string>{"folder", "plain"}));
}

TEST_F(TextFileTest, FolderThatRefusesNewFilesIsAccessDenied) {
    // sysfs refuses new files even to root.
    struct statfs sfs {};
    // The test runs only where /sys is sysfs, because only there is a refusal of new files certain
    // even for root.
    if (statfs("/sys", &sfs) != 0 || sfs.f_type != 0x62656572 /* SYSFS_MAGIC */)
        GTEST_SKIP() << "/sys is not sysfs here";
    try {
        WriteTextFile("x", "/sys/korvane-test.dat");
        ADD_FAILURE() << "no error";
    } catch (const IoError& e) {
        // The refusal comes back as access denied, and the cause names /sys, the folder that
        // refused the file.
        EXPECT_EQ(e.code(), 5);
        EXPECT_STREQ(e.what(), "File access denied");
        EXPECT_EQ(e.cause(), FolderNotWritable("/sys"));
    }
}

TEST_F(TextFileTest, ReadOnlyFileOrFolderIsAccessDenied) {
    // Root bypasses the permission bits, so as root neither row would be refused.
    if (geteuid() == 0) GTEST_SKIP() << "root writes whatever the permission bits say";
    PutFile(dir_ / "ro.dat", "keep");
    // The file is made read-only with 0444 and the folder with 0555; the two rows expect different
    // cause lines.
    ASSERT_EQ(chmod((dir_ / "ro.dat").c_str(), 0444), 0);
    fs::create_directory(dir_ / "ro");
    ASSERT_EQ(chmod((dir_ / "ro").c_str(), 0555), 0);
    const std::pair<fs::path, std::string> cases[] = {
        {dir_ / "ro.dat", "'" + (dir_ / "ro.dat").string() +
                              "' is read-only for this user: choose another name, or make the "
                              "file writable."},
        {dir_ / "ro" / "new.dat", FolderNotWritable(dir_ / "ro")}};
    for (const auto& [target, cause] : cases) {
        SCOPED_TRACE(target.string());
        try {
            WriteTextFile("new", target.string());
            ADD_FAILURE() << "no error";
        } catch (const IoError& e) {
            EXPECT_EQ(e.code(), 5);
            EXPECT_STREQ(e.what(), "File access denied");
            EXPECT_EQ(e.cause(), cause);
        }
    }
    // The read-only file must keep its content after the refused write.
    EXPECT_EQ(ReadFile(dir_ / "ro.dat"), "keep");
    ASSERT_EQ(chmod((dir_ / "ro").c_str(), 0755), 0);
}

TEST_F(TextFileTest, FullDiskSaysWhichDiskIsFull) {
    // A small tmpfs, mounted only when the test runs as root, so that a write of 1 MiB fills it.
    const test_support::SmallDisk small(dir_ / "small disk");
    if (!small.Mounted()) GTEST_SKIP() << "no small disk: mounting a tmpfs needs root";
    const fs::path& disk = small.folder();
    try {
        AtomicFileWriter writer((disk / "out.dat").string());
        writer.Write(std::string(1 << 20, 'x'));
        writer.Commit();
        ADD_FAILURE() << "no error";
    } catch (const IoError& e) {
        // A full disk maps to code 101, and the cause names the folder of the disk rather than the
        // file.
        EXPECT_EQ(e.code(), 101);
        EXPECT_STREQ(e.what(), "Disk full");
        EXPECT_EQ(e.cause(), "The disk that holds '" + disk.string() +
                                 "' is full: make room on it, or choose a folder on another "
                                 "disk.");
    }
    // The failed write must leave nothing behind on the small disk.
    EXPECT_TRUE(fs::is_empty(disk));  // no temporary left behind
}

// Lowers the file-size limit of the process for the scope so that writes fail with EFBIG.
class FileSizeLimit {
public:
    // The old limit is saved whole so the destructor can restore it; only the soft limit
    // (rlim_cur) is lowered.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        // Going past RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process; with the
        // signal ignored, the write fails with EFBIG instead.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit is restored before the signal handler, so no write over the limit can happen while
    // the handler is already back.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

TEST_F(TextFileTest, FailedWriteRemovesTheTemporaryAndKeepsTheOldFile) {
    const fs::path target = dir_ / "out.dat";
    PutFile(target, "old content");
    {
        // Both sizes are over the 1000-byte limit, so each write fails.
        FileSizeLimit limit(1000);
        // Large enough to bypass the gathering buffer, and small pieces that fail at commit.
        for (const std::size_t size : {std::size_t{4} << 20, std::size_t{5000}}) {
            SCOPED_TRACE(size);
            try {
                WriteTextFile(std::string(size, 'y'), target.string());
                ADD_FAILURE() << "no error";
            } catch (const IoError& e) {
                // EFBIG has no entry of its own in the table: its errno value is the code, and the
                // message is "I/O error " followed by that number.
                EXPECT_EQ(e.code(), EFBIG);
                EXPECT_EQ(e.what(), "I/O error " + std::to_string(EFBIG));
            }
        }
    }
    // Neither failure touches the old file, and its temporary is gone.
    EXPECT_EQ(ReadFile(target), "old content");
    EXPECT_EQ(Entries(), std::set<std::string>{"out.dat"});
}

// A sync thread may be syncing the file when a write fails: the failed writer keeps the file
// open (a sync still works on it) and takes no more writes; the file goes only at Discard.
TEST_F(TextFileTest, FailedWriteKeepsTheFileForASyncUntilDiscarded) {
    const fs::path target = dir_ / "out.dat";
    FileSizeLimit limit(1000);
    AtomicFileWriter writer(target.string());
    // This write fails on the 1000-byte limit set just above.
    EXPECT_THROW(writer.Write(std::string(std::size_t{4} << 20, 'y')), IoError);
    // SyncData returns 0, a success: the failed writer still holds the temporary open.
    EXPECT_EQ(writer.SyncData(), 0);
    EXPECT_TRUE(fs::exists(writer.TemporaryPath()));
    EXPECT_THROW(writer.Write("more"), std::logic_error);
    EXPECT_THROW(writer.Commit(), std::logic_error);
    // Until Discard the temporary is kept; after it, the folder is empty because the target never
    // existed.
    writer.Discard();
    EXPECT_TRUE(Entries().empty());
}

TEST_F(TextFileTest, WriterStreamsPiecesOfAnySizeAndDiscardsUnlessCommitted) {
    const fs::path target = dir_ / "big.dat";
    PutFile(target, "old");
    std::string expected;
    {
        AtomicFileWriter writer(target.string());
        // The sizes mix single bytes, an empty piece, and pieces just under, at and over 262144
        // bytes and 1 MiB. A new letter for each piece makes a piece that is lost or out of order
        // show up.
        const std::size_t sizes[] = {1, 7, 300000, 0, 262144, 5, 1 << 20, 262143, 2};
        char fill = 'a';
        for (const std::size_t size : sizes) {
            const std::string piece(size, fill++);
            writer.Write(piece);
            expected += piece;
        }
        // BytesWritten counts the payload only: 1+7+300000+0+262144+5+1048576+262143+2 = 1872878.
        EXPECT_EQ(writer.BytesWritten(), expected.size());
        EXPECT_TRUE(fs::exists(writer.TemporaryPath()));
        EXPECT_EQ(ReadFile(target), "old");  // nothing visible before the commit
        writer.Commit();
        // After Commit the writer takes no more pieces.
        EXPECT_THROW(writer.Write("late"), std::logic_error);
    }
    // Unlike WriteTextFile, the writer adds no CRLF: the file holds exactly the joined pieces.
    EXPECT_EQ(ReadFile(target), expected);

    std::string temporary;
    {
        AtomicFileWriter writer(target.string());
        writer.Write("abandoned");
        // The temporary's name is kept so the test can check, once the writer is destroyed
        // uncommitted, that the file is gone.
        temporary = writer.TemporaryPath();
    }
    EXPECT_FALSE(fs::exists(temporary));
    // The abandoned writer leaves the committed file as it was and no temporary beside it.
    EXPECT_EQ(ReadFile(target), expected);
    EXPECT_EQ(Entries(), std::set<std::string>{"big.dat"});
}

TEST_F(TextFileTest, StaleTemporariesAreRemovedButALiveWritersAreKept) {
    const fs::path target = dir_ / "out.dat";
    AtomicFileWriter live(target.string());
    live.Write("live");
    const std::string liveName = fs::path(live.TemporaryPath()).filename();
    // The temporary is a dot-name made of the target's name, ".korvane-tmp-" and a suffix.
    ASSERT_TRUE(liveName.starts_with(".out.dat.korvane-tmp-")) << liveName;

    // Only this file is stale. The other names belong to another target, have a seven-character
    // suffix where the pattern takes six, or are a folder.
    PutFile(dir_ / ".out.dat.korvane-tmp-AbC123", "stale");
    PutFile(dir_ / ".other.dat.korvane-tmp-AbC123", "another target's");
    PutFile(dir_ / ".out.dat.korvane-tmp-AbC1234", "not a temporary name");
    fs::create_directory(dir_ / ".out.dat.korvane-tmp-dir123");

    // The return value counts the files removed; the live writer's temporary matches the pattern
    // but is kept.
    EXPECT_EQ(RemoveStaleTemporaries(target.string()), 1u);
    EXPECT_EQ(Entries(), (std::set<std::string>{liveName, ".other.dat.korvane-tmp-AbC123",
                                                ".out.dat.korvane-tmp-AbC1234",
                                                ".out.dat.korvane-tmp-dir123"}));
    // The live writer still commits after the sweep.
    live.Commit();
    EXPECT_EQ(ReadFile(target), "live");
    // A target in a missing folder counts 0 rather than throwing.
    EXPECT_EQ(RemoveStaleTemporaries((dir_ / "none" / "x").string()), 0u);
}

TEST(IoErrorTest, CodesAndMessages) {
    struct Case {
        int err;
        int code;
        const char* message;
    };
    // Several errno values share each table code, and an unlisted errno such as EIO gets 1005.
    const Case cases[] = {
        {ENOENT, 3, "Invalid filename"},     {ENOTDIR, 3, "Invalid filename"},
        {ENAMETOOLONG, 3, "Invalid filename"}, {EACCES, 5, "File access denied"},
        {EPERM, 5, "File access denied"},    {EROFS, 5, "File access denied"},
        {EISDIR, 5, "File access denied"},   {EMFILE, 4, "Too many open files"},
        {ENFILE, 4, "Too many open files"},  {ENOSPC, 101, "Disk full"},
        {EFBIG, EFBIG, "I/O error 27"},      {EIO, 1005, "I/O error 1005"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        const IoError e = IoErrorFromErrno(c.err);
        EXPECT_EQ(e.code(), c.code);
        EXPECT_STREQ(e.what(), c.message);
    }
    // IoErrorMessage also names table codes that no errno here maps to; a number without a name,
    // such as 32, falls back to "I/O error" followed by the number.
    EXPECT_EQ(IoErrorMessage(2), "File not found");
    EXPECT_EQ(IoErrorMessage(100), "Read beyond end of file");
    EXPECT_EQ(IoErrorMessage(106), "Invalid numeric input");
    EXPECT_EQ(IoErrorMessage(32), "I/O error 32");
}

// A fault of the disk itself (not of the path) gets a line of its own naming the folder; other
// unmapped errors get none, rather than a guess.
TEST(IoErrorTest, DiskFaultsSayTheDiskReportedOne) {
    const std::string target = "/srv/branch/out.dat";
    for (const int err : {EIO, ENXIO}) {
        SCOPED_TRACE(err);
        const int code = IoErrorFromErrno(err).code();
        EXPECT_TRUE(IsDiskFaultCode(code));
        // The cause names the target's folder, /srv/branch, not the file.
        EXPECT_EQ(WriteFailureCause(code, target),
                  "The disk that holds '/srv/branch' reported a fault while it was written: the "
                  "disk, or its connection (a network folder, a stick taken out), may be "
                  "failing. Check it, or choose a folder on another disk.");
    }
    for (const int err : {EFBIG, EINTR, ENOSPC})
        EXPECT_FALSE(IsDiskFaultCode(IoErrorFromErrno(err).code())) << err;
    // A code that is not a disk fault gets an empty cause, not a guessed one.
    EXPECT_EQ(WriteFailureCause(IoErrorFromErrno(EFBIG).code(), target), "");
}

TEST(ParseErrorMessageTest, JoinsPreambleReasonLineAndPosition) {
    // The parts are joined with bare \r, while the reason keeps its own trailing \r\n.
    EXPECT_EQ(ParseErrorMessage("Unexpected end of input\r\n", 3, 7),
              "XML Parse Error.\rThis error generally appears when the XML tags you use are \r"
              " incorrect. For more information, refer the Parse.err file.\r\rError Msg: "
              "Unexpected end of input\r\nLine : 3\rLinePos : 7");
    // A reason without a line break runs on into "Line : ".
    EXPECT_TRUE(ParseErrorMessage("bad", 12, 0).ends_with("Error Msg: badLine : 12\rLinePos : 0"));
}

}  // namespace
}  // namespace korvane
