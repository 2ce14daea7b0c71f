/*
 * Starts a child process directly from an argument list, blocks until it ends and turns its
 * outcome into a plain return or an error.
 */
#include "desktop/system_opener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "common/errors.h"

extern char** environ;

namespace larkbox::desktop {

void run_command(const std::vector<std::string>& argv) {
    if (argv.empty()) throw LarkboxError("No command to run");
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // The pointers borrow from argv, which outlives the call; the closing null marks the end of
    // the list.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawnp returns its error number instead of setting errno.
    if (const int error = ::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ); error != 0)
        throw LarkboxError(fmt::format("Cannot run {}: {}", argv[0], std::strerror(error)));
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw LarkboxError(fmt::format("Cannot wait for {}: {}", argv[0], std::strerror(errno)));
    }
    // A child ended by a signal has no exit status and is reported as -1.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw LarkboxError(
            fmt::format("{} failed with exit status {}", argv[0], WIFEXITED(status) ? WEXITSTATUS(status) : -1));
}

std::vector<std::string> opener_command(const std::string& target) { return {"xdg-open", target}; }

}  // namespace larkbox::desktop
