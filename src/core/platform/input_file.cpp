/*
 * Adds to a failed read's IoError a cause line chosen from its code and the file's path.
 */
#include "core/platform/input_file.h"

namespace korvane {

IoError InputFile::ReadFailure(IoError error) const {
    error.SetCause(ReadFailureCause(error.code(), path_));
    return error;
}

}  // namespace korvane
