/*
 * Default export path, built from the platform's own UserFolder and PathInFolder.
 */
#include "core/platform/paths.h"

namespace korvane {

std::string DefaultOutputFile() { return PathInFolder(UserFolder(), "BranchData.dat"); }

}  // namespace korvane
