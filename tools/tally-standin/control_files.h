#pragma once
// The files through which a program that can read no pipe and send no signal (a Windows test
// under Wine) runs the stand-in: it learns the port from the port file, reads the request log
// from the log file and stops the server by making the stop file (see http::StopWhenFileAppears).
#include <string>

namespace korvane::standin {

// From now on, standard error (the request log and every other message) is appended to the
// file at `path`, a line at a time as it is written. Throws std::runtime_error.
void SendLogTo(const std::string& path);

// Writes the port, one line of digits, to `path` through a temporary file renamed over it, so a
// reader finds either no file or the whole port. Throws std::runtime_error.
void WritePortFile(const std::string& path, int port);

}  // namespace korvane::standin
