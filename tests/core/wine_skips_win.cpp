// The core test files that need POSIX are not built for Windows; each shows here as a skipped
// test with the reason. Their ground is covered under Wine by the end-to-end tests, which drive
// korvane-cli.exe against the stand-in Tally.
#include <gtest/gtest.h>

namespace {

constexpr const char* kStandin =
    "starts the stand-in Tally, a Linux program, as a child process and reads its port from a "
    "pipe; a Windows program under Wine can start it but neither read its output nor stop it";

TEST(NeedsPosix, ExportRunTests) { GTEST_SKIP() << "export_run_test " << kStandin; }
TEST(NeedsPosix, ProbeTests) { GTEST_SKIP() << "probe_test " << kStandin; }
TEST(NeedsPosix, TallyClientTests) {
    GTEST_SKIP() << "tally_client_test " << kStandin << "; its fake servers use POSIX sockets";
}
TEST(NeedsPosix, OpenCompaniesTests) {
    GTEST_SKIP() << "open_companies_test asks a fake Tally server on POSIX sockets";
}
TEST(NeedsPosix, TextFileTests) {
    GTEST_SKIP() << "text_file_test checks file modes, owners, umask, symbolic links, flock and "
                    "resource limits, which Windows does not have; text_file_win_test covers the "
                    "Windows writer";
}

}  // namespace
