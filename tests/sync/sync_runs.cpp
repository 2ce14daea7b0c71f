/*
 * Starts larkbox processes against a service and bounds how long a test waits for them. A Backup
 * starts its service on a written account and then initialises a database; its later runs take
 * their environment from that service and their path from that database. A BackgroundRun forks
 * instead, so that a test can signal the child while it works. Its standard error goes to a file
 * that err() reads back, and either wait() or the destructor reaps it.
 */
#include "sync_runs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "support/read_file.h"

namespace larkbox::test {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::vector<std::string> with_account(const AccountShape& shape, const std::filesystem::path& folder,
                                      std::vector<std::string> args) {
    args.insert(args.begin(), {"--account", write_account(make_account(shape), folder).string()});
    return args;
}

}  // namespace

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // The search resumes one character on, so overlapping matches count: "aa" is found twice in
    // "aaa".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Relies on dir being declared before service: the account file is written into dir while service
// is still being initialised.
Backup::Backup(const AccountShape& shape, std::vector<std::string> service_args)
    : service(with_account(shape, dir.path(), std::move(service_args))) {
    init_database(service, database);
}

ProcessOptions Backup::options(std::chrono::seconds timeout) const {
    ProcessOptions options;
    options.env = service.env();
    options.timeout = timeout;
    return options;
}

std::vector<std::string> Backup::sync_args(std::vector<std::string> extra) const {
    std::vector<std::string> args = {"sync", "-d", database.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

ProcessResult Backup::sync(std::vector<std::string> extra, std::chrono::seconds timeout) const {
    return run_larkbox(sync_args(std::move(extra)), options(timeout));
}

BackgroundRun::BackgroundRun(const std::vector<std::string>& args, const ProcessOptions& options,
                             std::filesystem::path err)
    : err_(std::move(err)) {
    pid_ = ::fork();
    if (pid_ == 0) {
        const int null_fd = ::open("/dev/null", O_RDWR);
        const int err_fd = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(null_fd, 1);
        ::dup2(err_fd, 2);
        std::vector<std::string> argv = {LARKBOX_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        exec_child(argv, options);
    }
}

BackgroundRun::~BackgroundRun() {
    // Once status_ is set the child has been reaped and its pid may belong to another process, so
    // it must not be signalled.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

void BackgroundRun::signal(int number) const { ::kill(pid_, number); }

std::string BackgroundRun::err() const { return read_file(err_); }

std::optional<int> BackgroundRun::wait(std::chrono::seconds limit) {
    const auto give_up = Clock::now() + limit;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) != pid_) {
        if (Clock::now() > give_up) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            // Marks the child as reaped, so that the destructor leaves the pid alone.
            status_ = -1;
            return std::nullopt;
        }
        std::this_thread::sleep_for(20ms);
    }
    // Death by a signal is folded into the same number the way shells do it: SIGKILL, 9, gives
    // 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
}

bool wait_until(const std::function<bool()>& ready, std::chrono::seconds limit) {
    const auto give_up = Clock::now() + limit;
    // Checked before the clock, so even a zero limit gives `ready` one chance.
    while (!ready()) {
        if (Clock::now() > give_up) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

}  // namespace larkbox::test
