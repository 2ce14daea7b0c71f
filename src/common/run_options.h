#pragma once

#include <filesystem>
#include <optional>

namespace larkbox {

// Options of one run of an operation. They are per thread: whoever starts a
// run (the command line, a desktop task) sets them on its own thread.
struct RunOptions {
    bool quiet = false;
    bool verbose = false;
    std::optional<std::filesystem::path> log;
};

const RunOptions& current_run_options();

// Installs options for the current thread for the scope's lifetime and
// restores the previous ones afterwards.
class RunOptionsScope {
public:
    explicit RunOptionsScope(RunOptions options);
    ~RunOptionsScope();
    RunOptionsScope(const RunOptionsScope&) = delete;
    RunOptionsScope& operator=(const RunOptionsScope&) = delete;

private:
    RunOptions previous_;
};

}  // namespace larkbox
