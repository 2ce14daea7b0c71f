/*
 * Runs a child program with pipes for its standard streams and collects its output, exit code and
 * peak memory. run_larkbox puts the binary's path before the arguments and calls run_process,
 * which forks. The child goes through child_exec into exec_child, while the parent writes the
 * input, polls both output pipes until they end or the deadline passes, and then reaps the child.
 * exec_child stands apart so that code which forks in another way can share it.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace larkbox::test {

namespace {

void child_exec(const std::vector<std::string>& argv, const ProcessOptions& options, int in_fd, int out_fd,
                int err_fd) {
    ::dup2(in_fd, 0);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    exec_child(argv, options);
}

}  // namespace

void exec_child(const std::vector<std::string>& argv, const ProcessOptions& options) {
    // Runs before the exec, so a relative argv[0] is looked up from the new folder. _exit skips
    // the exit handlers and stdio buffers the child copied from its parent.
    if (options.cwd && ::chdir(options.cwd->c_str()) != 0) ::_exit(127);
    for (const auto& [name, value] : options.env) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    // These pointers borrow from argv, and execv needs the closing null. It does not search PATH,
    // so argv[0] must be a path.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
}

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    // Close-on-exec keeps the child from holding the write end of its own input, which would hide
    // the end of input from it. The copies dup2 makes on 0 to 2 lose the flag and survive.
    if (::pipe2(in_pipe, O_CLOEXEC) || ::pipe2(out_pipe, O_CLOEXEC) || ::pipe2(err_pipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) child_exec(argv, options, in_pipe[0], out_pipe[1], err_pipe[1]);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);

    // A child that exits without reading its input would otherwise kill this process with SIGPIPE;
    // now the write just fails.
    signal(SIGPIPE, SIG_IGN);
    if (!options.stdin_text.empty()) [[maybe_unused]]
        auto n = ::write(in_pipe[1], options.stdin_text.data(), options.stdin_text.size());
    ::close(in_pipe[1]);

    ProcessResult result;
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_fds = 2;
    bool timed_out = false;
    while (open_fds > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            ::kill(pid, SIGKILL);
            break;
        }
        // An interrupted poll goes round again with the time left worked out afresh, so signals
        // cannot stretch the deadline.
        if (::poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            // A hang-up can arrive with bytes still in the pipe, so it leads to a read as well;
            // the end is the read that returns 0.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[8192];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                ::close(fds[i].fd);
                // poll skips negative descriptors, so the other pipe can go on alone.
                fds[i].fd = -1;
                --open_fds;
            } else {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
            }
        }
    }
    for (auto& fd : fds)
        if (fd.fd >= 0) ::close(fd.fd);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    result.peak_rss_kb = usage.ru_maxrss;
    // An exit with 3 gives 3; a death by signal or a passed deadline gives -1.
    result.exit_code = (!timed_out && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    return result;
}

ProcessResult run_larkbox(const std::vector<std::string>& args, const ProcessOptions& options) {
    std::vector<std::string> argv{LARKBOX_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, options);
}

}  // namespace larkbox::test
