#pragma once

// Driving the real desktop window: a virtual display, the WebKitGTK
// WebDriver, and a small WebDriver client over loopback HTTP.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace larkbox::test {

// A child process that is ended (SIGTERM, then SIGKILL) with the object.
class ChildProcess {
public:
    ChildProcess() = default;
    // Output goes to log_file. keep_fd stays open in the child.
    ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                 const std::filesystem::path& log_file, int keep_fd = -1);
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;

    bool running() const;
    void stop() noexcept;

private:
    pid_t pid_ = -1;
};

// An Xvfb server on a free display number; absent when none could start.
class VirtualDisplay {
public:
    static std::optional<VirtualDisplay> start(const std::filesystem::path& log_file);
    const std::string& name() const { return name_; }  // ":N"

private:
    ChildProcess server_;
    std::string name_;
};

// A WebDriver session with the program as its browser.
class WebDriverSession {
public:
    // Starts WebKitWebDriver on a free loopback port with the environment,
    // and a session that runs program --automation.
    WebDriverSession(const std::string& program, const std::map<std::string, std::string>& env,
                     const std::filesystem::path& log_file);
    ~WebDriverSession();

    void navigate(const std::string& url);
    // Runs a script in the page (its arguments in `arguments`) and returns its value.
    nlohmann::json execute(const std::string& script, const nlohmann::json& args = nlohmann::json::array());
    void click(const std::string& css_selector);
    // The outer size of the window, as a person would drag it.
    void set_window_size(int width, int height);
    // The page as PNG bytes.
    std::string screenshot();
    // Ends the session (and the program).
    void close();

private:
    nlohmann::json request(const std::string& method, const std::string& path, const nlohmann::json& body = nullptr);

    ChildProcess driver_;
    int port_ = 0;
    std::string session_;
};

}  // namespace larkbox::test
