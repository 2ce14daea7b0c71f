#pragma once

// The exit statuses of the command line, in one place: scripts and timers
// tell the outcomes of a run apart by them, so each number keeps its meaning.

namespace larkbox::exit_status {

inline constexpr int success = 0;
// An error ended the run; the last lines say what failed and what to do.
inline constexpr int failure = 1;
// The command line itself was wrong (an unknown option, a bad value).
inline constexpr int usage_error = 2;
// The run finished, but notes are still waiting for download.
inline constexpr int notes_waiting = 3;
// `manage verify`: the backup and the service count different notes.
inline constexpr int verify_mismatch = 4;
// The sign-in has expired or was revoked; `larkbox reauth` renews it.
inline constexpr int sign_in_expired = 5;

}  // namespace larkbox::exit_status
