#pragma once

namespace korvane::cli {

// Puts the standard streams in the state the program writes for: bytes pass unchanged (no
// LF -> CR LF on Windows), and a Windows console understands the escape sequence that clears
// the live byte count. On POSIX systems a closed pipe makes a write fail instead of ending the
// program (SIGPIPE is ignored), and a standard stream that was closed is held by a stand-in on
// which every write fails, so that no file the program opens takes its place. Call once, first
// thing.
void SetUpConsole();

// Whether someone can answer questions on standard input, and sees standard error live: a
// terminal or a console, not a file, a pipe or the null device.
bool StdinIsTerminal();
bool StderrIsTerminal();

// The signal that tells the program its terminal or session has gone (SIGHUP), or 0 where the
// platform has none.
int HangUpSignal();

// The end of every command: flushes standard output and error and checks that everything
// written to them arrived. When something was lost (a full disk, a closed pipe or stream) the
// report is incomplete: an exit code of 0 becomes 1, which is said on standard error where it
// can be; another code, which says more, stands. Files the command wrote stay written.
int FinishReport(int exitCode);

}  // namespace korvane::cli
