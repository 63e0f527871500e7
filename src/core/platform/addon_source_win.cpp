/*
 * Returns the installer's fixed path, wherever the program itself runs.
 */
#include "core/platform/addon_source.h"

namespace korvane {

std::string InstalledAddonSource() { return "C:\\KorvaneFerrolin\\Korvane9.tdl"; }

}  // namespace korvane
