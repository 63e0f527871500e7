#pragma once

namespace korvane::cli {

// Puts the standard streams in the state the program writes for: bytes pass unchanged (no
// LF -> CR LF on Windows), and a Windows console understands the escape sequence that clears
// the live byte count. Call once, first thing.
void SetUpConsole();

// Whether someone can answer questions on standard input, and sees standard error live: a
// terminal or a console, not a file, a pipe or the null device.
bool StdinIsTerminal();
bool StderrIsTerminal();

}  // namespace korvane::cli
