/*
 * Gives TransferStopped the fixed text that its what() returns.
 */
#include "core/tally/transfer_stop.h"

namespace korvane {

const char* TransferStopped::what() const noexcept { return "the transfer was stopped"; }

}  // namespace korvane
