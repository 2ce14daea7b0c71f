#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace larkbox {

// Base of every error type this program defines, so front ends can tell
// our own failures from those of libraries.
class LarkboxError : public std::runtime_error {
public:
    explicit LarkboxError(const std::string& message = {}) : std::runtime_error(message) {}
};

// Ends the current operation; the message is shown to the user unchanged and
// the command line ends with `exit_status` (see app/exit_status.h).
class ProgramTerminatedError : public LarkboxError {
public:
    explicit ProgramTerminatedError(const std::string& message = {}, int exit_status = 1)
        : LarkboxError(message), exit_status_(exit_status) {}

    int exit_status() const { return exit_status_; }

private:
    int exit_status_;
};

// Failures below the service protocol, by kind. The kind decides whether the
// store clients retry a call and how the front ends report it.
class NetworkError : public LarkboxError {
public:
    using LarkboxError::LarkboxError;
};

// Refused, reset or aborted connections and broken pipes. Retried.
class ConnectionError : public NetworkError {
public:
    using NetworkError::NetworkError;
};

// A malformed or cut-short HTTP exchange. Retried.
class HttpProtocolError : public NetworkError {
public:
    using NetworkError::NetworkError;
};

// Handshake and certificate verification failures. Never retried.
class TlsError : public NetworkError {
public:
    using NetworkError::NetworkError;
};

// The host name could not be resolved. Never retried.
class NameResolutionError : public NetworkError {
public:
    using NetworkError::NetworkError;
};

// The operating system or a deadline gave up waiting. Never retried.
class NetworkTimeoutError : public NetworkError {
public:
    using NetworkError::NetworkError;
};

// The message of an error as a user reads it: what() of a standard
// exception, "unknown error" for anything else thrown.
std::string error_text(const std::exception_ptr& error);

}  // namespace larkbox
