#pragma once

// Program-wide constants that several subsystems read.

#include "program_version.h"

namespace larkbox {

inline constexpr const char* PROGRAM_NAME = "larkbox";
inline constexpr const char* PROGRAM_VERSION = LARKBOX_PROGRAM_VERSION;

// The database version this build reads and writes.
inline constexpr int CURRENT_DB_VERSION = 8;

}  // namespace larkbox
