/*
 * Starts and steers the processes behind a window test. ChildProcess forks a program into its own
 * process group and later ends that whole group; VirtualDisplay uses it for Xvfb and learns the
 * display number through a pipe, and WebDriverSession uses it for WebKitWebDriver. The session
 * waits until the driver answers, opens one WebDriver session and puts its id into the path of
 * later commands. Those commands all pass through request(), so a caller gets either the answer's
 * value or an exception.
 */
#include "desktop/window_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include <httplib.h>

#include "common/base64.h"
#include "support/net.h"

namespace larkbox::test {

namespace {

// Runs in the forked child and does not come back: either execvp replaces the process or
// _exit(127) ends it. _exit skips the exit handlers and stdio buffers copied from the parent,
// which would otherwise run or be written a second time.
[[noreturn]] void exec_with(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                            const std::filesystem::path& log_file) {
    const int log = ::open(log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (log >= 0) {
        ::dup2(log, 1);
        ::dup2(log, 2);
    }
    // Standard input is at end of file from the start, so a program that reads it cannot wait on
    // the terminal of the test run.
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, 0);
    // Added on top of the inherited environment; the last argument lets a given value replace an
    // inherited one.
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    ::setpgid(0, 0);  // its own group, so that stopping it ends its children too
    // execvp wants a null-terminated array of char pointers. The strings stay owned by argv, which
    // lives until the exec.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                           const std::filesystem::path& log_file, int keep_fd) {
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // The descriptor may be close-on-exec, as the pipe in VirtualDisplay::start is. Clearing
        // the flag only in this child lets it survive the exec, while the parent's copy keeps the
        // flag and does not leak into other children.
        if (keep_fd >= 0) ::fcntl(keep_fd, F_SETFD, 0);
        exec_with(argv, env, log_file);
    }
}

ChildProcess::~ChildProcess() { stop(); }

// The source gives up its pid, so its destructor finds nothing to stop and the process has a
// single owner.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The process held so far is ended first; otherwise overwriting pid_ would leave it
        // running with no owner.
        stop();
        pid_ = other.pid_;
        other.pid_ = -1;
    }
    return *this;
}

// waitpid answers 0 only while the child is alive. An ended child is reaped by this call, and
// later calls get -1, which also reads as not running.
bool ChildProcess::running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

void ChildProcess::stop() noexcept {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    // Polls 50 times with 100 ms between, so the group has about 5 s to end on SIGTERM before
    // SIGKILL and a blocking wait. Setting pid_ to -1 makes a second stop() do nothing.
    for (int i = 0; i < 50; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            ::kill(-pid_, SIGKILL);  // what the group leader left behind
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::optional<VirtualDisplay> VirtualDisplay::start(const std::filesystem::path& log_file) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    VirtualDisplay display;
    try {
        // With -displayfd, Xvfb picks a free display itself and writes its number and a newline to
        // the descriptor once it is ready.
        display.server_ = ChildProcess(
            {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1000x24", "-nolisten", "tcp"}, {},
            log_file, fds[1]);
    } catch (const std::exception&) {
        ::close(fds[0]);
        ::close(fds[1]);
        return std::nullopt;
    }
    ::close(fds[1]);
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    // Reads byte by byte up to the newline, waiting at most 10 s for each. The parent's write end
    // is already closed, so a server that dies gives end of file at once. "99\n" becomes the name
    // ":99".
    while (::poll(&wait, 1, 10000) > 0) {
        char c = 0;
        if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    ::close(fds[0]);
    // No number came, by timeout or by a server that ended. Returning destroys display, which
    // stops whatever was started.
    if (number.empty()) return std::nullopt;
    display.name_ = ":" + number;
    return display;
}

WebDriverSession::WebDriverSession(const std::string& program, const std::map<std::string, std::string>& env,
                                   const std::filesystem::path& log_file)
    : port_(free_loopback_port()) {
    driver_ = ChildProcess({"WebKitWebDriver", "--host=127.0.0.1", "--port=" + std::to_string(port_)}, env, log_file);
    // The driver needs a moment before it listens, so /status is asked every 100 ms for about 15
    // s. If the constructor throws here, the finished member driver_ is still destroyed and ends
    // its process.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (;;) {
        httplib::Client client("127.0.0.1", port_);
        client.set_connection_timeout(std::chrono::seconds(1));
        if (auto status = client.Get("/status"); status && status->status == 200) break;
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("WebKitWebDriver did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const nlohmann::json capabilities = {
        {"capabilities",
         {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", program}, {"args", {"--automation"}}}}}}}}};
    session_ = request("POST", "/session", capabilities)["sessionId"].get<std::string>();
}

WebDriverSession::~WebDriverSession() {
    try {
        close();
    } catch (...) {
        // The driver goes down with its process anyway.
    }
}

void WebDriverSession::close() {
    if (session_.empty()) return;
    // The id is cleared before the request, so a DELETE that fails is not sent again by the
    // destructor.
    const std::string session = std::exchange(session_, {});
    request("DELETE", "/session/" + session);
}

nlohmann::json WebDriverSession::request(const std::string& method, const std::string& path,
                                         const nlohmann::json& body) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(std::chrono::seconds(60));
    // Anything other than GET or DELETE goes out as POST, with "{}" standing in for a null body.
    httplib::Result result = method == "GET" ? client.Get(path)
                             : method == "DELETE"
                                 ? client.Delete(path)
                                 : client.Post(path, body.is_null() ? "{}" : body.dump(), "application/json");
    if (!result) throw std::runtime_error("WebDriver request failed: " + method + " " + path);
    // Parsing without exceptions gives a discarded value for text that is not JSON, so the error
    // below can show the raw answer.
    const nlohmann::json reply = nlohmann::json::parse(result->body, nullptr, false);
    if (result->status != 200 || reply.is_discarded())
        throw std::runtime_error("WebDriver " + method + " " + path + " answered " + std::to_string(result->status) +
                                 ": " + result->body);
    return reply.value("value", nlohmann::json());
}

void WebDriverSession::navigate(const std::string& url) {
    request("POST", "/session/" + session_ + "/url", {{"url", url}});
}

nlohmann::json WebDriverSession::execute(const std::string& script, const nlohmann::json& args) {
    return request("POST", "/session/" + session_ + "/execute/sync", {{"script", script}, {"args", args}});
}

void WebDriverSession::click(const std::string& css_selector) {
    const nlohmann::json element =
        request("POST", "/session/" + session_ + "/element", {{"using", "css selector"}, {"value", css_selector}});
    // The reply is an object with one member, whose key is a fixed identifier of the WebDriver
    // standard. Taking the first value gives the element id without spelling out that key.
    const std::string id = element.begin().value().get<std::string>();
    // Into the middle of the view first, as a person scrolls: WebKit's own
    // scrolling leaves a button at the edge, under the page's sticky header.
    execute("document.querySelector(arguments[0]).scrollIntoView({block: 'center'})", {css_selector});
    try {
        request("POST", "/session/" + session_ + "/element/" + id + "/click", nlohmann::json::object());
    } catch (const std::runtime_error& e) {
        // The request path holds only the element id, so the selector is added to make the failure
        // readable.
        throw std::runtime_error(std::string(e.what()) + " (clicking " + css_selector + ")");
    }
}

void WebDriverSession::set_window_size(int width, int height) {
    request("POST", "/session/" + session_ + "/window/rect", {{"width", width}, {"height", height}});
}

std::string WebDriverSession::screenshot() {
    return larkbox::base64_decode(request("GET", "/session/" + session_ + "/screenshot").get<std::string>());
}

}  // namespace larkbox::test
