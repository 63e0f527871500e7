#pragma once
#include <string>

namespace korvane {

// Where this installation put the Tally add-on's source, Korvane9.tdl. Windows: the installer's
// C:\KorvaneFerrolin\Korvane9.tdl, the folder that the add-on message names. Linux:
// <prefix>/share/korvane-ferrolin/Korvane9.tdl for a program in <prefix>/bin (a build tree
// keeps a copy at the same place relative to its programs); /usr when the program's own path
// cannot be read.
std::string InstalledAddonSource();

}  // namespace korvane
