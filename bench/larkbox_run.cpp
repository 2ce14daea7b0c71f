/*
 * Starts the larkbox binary as a child process, waits for it to end and returns the wall time from
 * start to end together with the peak memory the kernel recorded for that child.
 */
#include "larkbox_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

extern char** environ;

namespace larkbox::bench {

LarkboxRun run_larkbox(const std::vector<std::string>& options) {
    std::vector<std::string> args{LARKBOX_BINARY};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of args, so args must not change until the child has
    // been spawned.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::sync();
    const auto start = std::chrono::steady_clock::now();
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) throw std::runtime_error("cannot start larkbox");
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A child ended by a signal has no exit status to read, so WIFEXITED is asked first.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("larkbox failed");
    return {seconds, usage.ru_maxrss};
}

}  // namespace larkbox::bench
