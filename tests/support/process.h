#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace larkbox::test {

struct ProcessResult {
    int exit_code = -1;  // -1 when killed by a signal or the time-out
    std::string out;
    std::string err;
    long peak_rss_kb = 0;  // the child's peak resident memory (kilobytes)
};

struct ProcessOptions {
    // Extra environment variables; a value of nullopt removes the variable.
    std::map<std::string, std::optional<std::string>> env;
    std::optional<std::filesystem::path> cwd;
    std::string stdin_text;
    std::chrono::seconds timeout{120};
};

// Runs a program to its end with pipes for its standard streams.
ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// In a forked child: applies the options' folder and environment and runs
// the program; never returns.
[[noreturn]] void exec_child(const std::vector<std::string>& argv, const ProcessOptions& options);

// Runs the larkbox binary of this build with the given arguments.
ProcessResult run_larkbox(const std::vector<std::string>& args, const ProcessOptions& options = {});

}  // namespace larkbox::test
