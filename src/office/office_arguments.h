#pragma once
#include <QStringList>
#include <optional>
#include <string>

namespace korvane::office {

// --help (-h) and --version: the text to print, answered before the single-instance guard and
// without a display; nothing when the program is to start.
std::optional<std::string> OfficeProgramInfo(int argc, const char* const* argv);

// The branch files named on the command line (the arguments after the program's name that are
// not options); Qt's own options are taken out before.
QStringList FileArguments(const QStringList& arguments);

}  // namespace korvane::office
