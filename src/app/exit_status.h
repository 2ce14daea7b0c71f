#pragma once

// The exit statuses of the command line, in one table: the command line
// ends with them, and its help and manual page list them from here.

#include <string>

namespace larkbox::app {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;
// A sync that ran to its end with notes it could not download. Scripts must
// be able to tell it from success: the backup is not complete.
inline constexpr int EXIT_NOTES_WAITING = 3;
// `manage verify`: the backup and the service count different notes.
inline constexpr int EXIT_VERIFY_MISMATCH = 4;
// The sign-in has expired or was revoked; only `larkbox reauth` helps.
inline constexpr int EXIT_SIGN_IN_EXPIRED = 5;

struct ExitStatusDoc {
    int status;
    const char* meaning;
};

inline constexpr ExitStatusDoc EXIT_STATUSES[] = {
    {EXIT_OK, "success, and after --help and --version"},
    {EXIT_FAILED, "the command failed; the last line says why and what to do"},
    {EXIT_USAGE, "a wrong option or value; the usage line and the reason are printed"},
    {EXIT_NOTES_WAITING,
     "sync ran to its end, but some notes could not be downloaded; they stay queued and the next sync tries them "
     "again"},
    {EXIT_VERIFY_MISMATCH, "manage verify found notebooks whose notes in the backup and on the service differ"},
    {EXIT_SIGN_IN_EXPIRED, "the sign-in has expired or was revoked; run larkbox reauth"},
};

// "Exit status:" and one line per status, for the help screens.
std::string exit_status_text();

}  // namespace larkbox::app
