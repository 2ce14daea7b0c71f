#pragma once

// Program-wide constants that several subsystems read.
namespace larkbox {

inline constexpr const char* PROGRAM_NAME = "larkbox";
inline constexpr const char* PROGRAM_VERSION = "2.6.0";

// The database version this build reads and writes.
inline constexpr int CURRENT_DB_VERSION = 6;

}  // namespace larkbox
