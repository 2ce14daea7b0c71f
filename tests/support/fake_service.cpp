/*
 * Starts the service binary as a child process, learns its address, CA file and token from the
 * first line it prints, and ends it with the object. The constructor forks and returns only after
 * a READY line, or throws with the child's fate and log. Later calls reach the running child over
 * HTTPS through control_request. A positive pid_ means a child that has not been reaped, which
 * stop() relies on.
 */
#include "support/fake_service.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace larkbox::test {

namespace {

// A bound on a stand-in that hangs, not a speed check: a sanitized stand-in making its large hostile
// resources on a loaded machine has needed more than 20 s.
constexpr std::chrono::seconds start_limit{60};
constexpr int stop_limit_ms = 10'000;

std::string field(const std::string& line, const std::string& key) {
    const std::size_t at = line.find(key + "=");
    if (at == std::string::npos) throw std::runtime_error("READY line without " + key + ": " + line);
    const std::size_t start = at + key.size() + 1;
    return line.substr(start, line.find(' ', start) - start);
}

[[noreturn]] void exec_service(const std::vector<std::string>& argv, int out_fd, const std::string& log_path) {
    const int log_fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out_fd, 1);
    if (log_fd >= 0) ::dup2(log_fd, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // execv needs a null pointer at the end of the list. It returns only on failure; the child
    // then leaves with 127, which end_text reports as a binary that could not be run. _exit skips
    // the exit handlers and stream buffers copied from the test process.
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
}

// Reads the child's standard output up to the end of its first line.
std::string read_first_line(int fd) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + start_limit;
    while (text.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        // The time left is worked out anew on each pass, so output that arrives in pieces without
        // a line break can't extend the limit.
        if (left <= 0) throw std::runtime_error("the fake service did not report READY in time");
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(left)) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) throw std::runtime_error("the fake service ended before it was READY");
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text.substr(0, text.find('\n'));
}

// The child's wait status once it has ended, within the limit.
std::optional<int> wait_for_exit(pid_t pid, int limit_ms) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd pfd{pidfd, POLLIN, 0};
        ::poll(&pfd, 1, limit_ms);
        ::close(pidfd);
    }
    int status = 0;
    // With a pidfd the waiting is already done and WNOHANG only collects: a child still running
    // gives 0, which is not pid, hence nullopt. A returned status means the child is reaped and
    // its pid must not be signalled again.
    if (::waitpid(pid, &status, pidfd >= 0 ? WNOHANG : 0) != pid) return std::nullopt;
    return status;
}

// How a stand-in that never said READY ended: a binary that could not be
// run (being linked anew, say) and a crash read alike otherwise.
std::string end_text(const std::optional<int>& status) {
    if (!status) return "it was still running";
    if (WIFEXITED(*status))
        return WEXITSTATUS(*status) == 127 ? "it could not be run: exit status 127"
                                            : "it exited with status " + std::to_string(WEXITSTATUS(*status));
    if (WIFSIGNALED(*status))
        return "it was killed by signal " + std::to_string(WTERMSIG(*status)) + " (" + ::strsignal(WTERMSIG(*status)) +
               ")";
    return "it ended";
}

}  // namespace

FakeService::FakeService(const std::vector<std::string>& args) {
    std::vector<std::string> argv{LARKBOX_FAKE_SERVICE_BINARY, "--workdir", workdir_.path().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    int out_pipe[2];
    // O_CLOEXEC closes both pipe ends in the child at exec, while the copy dup2 puts on descriptor
    // 1 lacks the flag and stays open. Since the parent closes its own write end too,
    // read_first_line sees end of output when the child dies.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) exec_service(argv, out_pipe[1], (workdir_.path() / "service.log").string());
    ::close(out_pipe[1]);
    try {
        const std::string line = read_first_line(out_pipe[0]);
        ::close(out_pipe[0]);
        if (line.rfind("READY ", 0) != 0) throw std::runtime_error("unexpected first line: " + line);
        url_ = field(line, "url");
        port_ = std::stoi(url_.substr(url_.rfind(':') + 1));
        ca_file_ = field(line, "ca_file");
        token_ = field(line, "token");
    } catch (const std::exception& e) {
        ::close(out_pipe[0]);
        // One whose output ended is ending, or has ended, of itself.
        const std::optional<int> status = wait_for_exit(pid_, 2000);
        // A child already reaped needs only pid_ cleared. One still running must be stopped here,
        // because the destructor does not run for an object whose constructor throws.
        const std::string how = end_text(status);
        if (status)
            pid_ = -1;
        else
            stop();
        // The log has to be read now: workdir_ is destroyed as the exception leaves the
        // constructor.
        throw std::runtime_error(std::string(e.what()) + " (" + how + ")\n--- service log ---\n" + log_text());
    }
}

FakeService::~FakeService() { stop(); }

void FakeService::stop() noexcept {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // After 10 s without an exit comes SIGKILL, which a process can't catch or ignore, so the wait
    // that follows needs no limit.
    if (!wait_for_exit(pid_, stop_limit_ms)) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    // Makes a second call return at once, and keeps a later signal from hitting a process that was
    // given the same pid.
    pid_ = -1;
}

std::string FakeService::host() const { return "127.0.0.1:" + std::to_string(port_); }

std::string FakeService::control_request(const std::string& method, const std::string& path,
                                         const std::string& body) const {
    httplib::SSLClient client("127.0.0.1", port_);
    client.set_ca_cert_path(ca_file_.c_str());
    client.enable_server_certificate_verification(true);
    client.set_read_timeout(10, 0);
    // A method other than POST or DELETE is sent as GET, and only POST carries the body.
    httplib::Result result = method == "POST"     ? client.Post(path.c_str(), body, "application/json")
                             : method == "DELETE" ? client.Delete(path.c_str())
                                                  : client.Get(path.c_str());
    if (!result) throw std::runtime_error(method + " " + path + " failed: " + httplib::to_string(result.error()));
    if (result->status != 200)
        throw std::runtime_error(method + " " + path + " answered " + std::to_string(result->status) + ": " +
                                 result->body);
    return result->body;
}

void FakeService::set_faults(const std::string& faults_json) const {
    control_request("POST", "/_fake/faults", faults_json);
}

nlohmann::json FakeService::edit(const nlohmann::json& edits) const {
    return nlohmann::json::parse(control_request("POST", "/_fake/edit", edits.dump()));
}

nlohmann::json FakeService::tasks() const { return nlohmann::json::parse(control_request("GET", "/_fake/tasks", {})); }

std::size_t FakeService::count_calls(const std::string& thrift_method) const {
    std::size_t count = 0;
    // A request without a thrift_method counts as an empty name; each match adds 1.
    for (const nlohmann::json& r : requests()) count += r.value("thrift_method", "") == thrift_method;
    return count;
}

nlohmann::json FakeService::requests() const {
    return nlohmann::json::parse(control_request("GET", "/_fake/requests", {}));
}

void FakeService::clear_requests() const { control_request("DELETE", "/_fake/requests", {}); }

std::string FakeService::token_for(const std::string& user, bool expired) const {
    return control_request(
        "GET", "/_fake/token?user=" + httplib::detail::encode_query_param(user) + (expired ? "&expired=1" : ""), {});
}

std::string FakeService::token_expiring_in(double days) const {
    return control_request("GET", "/_fake/token?days=" + std::to_string(days), {});
}

std::map<std::string, std::optional<std::string>> FakeService::env() const {
    return {{"LARKBOX_SERVICE_HOST", host()}, {"LARKBOX_API_HOST", host()}, {"LARKBOX_CA_BUNDLE", ca_file_}};
}

std::string FakeService::log_text() const {
    std::ifstream in(workdir_.path() / "service.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace larkbox::test
