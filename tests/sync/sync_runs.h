#pragma once

// Runs of the real `larkbox` binary against the stand-in service, for the
// end-to-end tests of sync: a backup made by init-db, runs in the
// foreground or in the background (to signal them), and waits with bounds.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_service.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "sync_accounts.h"

namespace larkbox::test {

std::size_t occurrences(const std::string& text, const std::string& part);

// A stand-in with the account and a database made by init-db against it.
struct Backup {
    explicit Backup(const AccountShape& shape, std::vector<std::string> service_args = {});

    ProcessOptions options(std::chrono::seconds timeout = std::chrono::seconds(120)) const;
    std::vector<std::string> sync_args(std::vector<std::string> extra = {}) const;
    ProcessResult sync(std::vector<std::string> extra = {},
                       std::chrono::seconds timeout = std::chrono::seconds(120)) const;

    TempDir dir;
    FakeService service;
    std::filesystem::path database = dir / "larkbox.db";
};

// A larkbox run in the background, its standard error in a file.
class BackgroundRun {
public:
    BackgroundRun(const std::vector<std::string>& args, const ProcessOptions& options, std::filesystem::path err);
    ~BackgroundRun();
    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;

    void signal(int number) const;
    std::string err() const;

    // The exit status once the run ends within `limit`; nothing (and the run
    // killed) when it does not.
    std::optional<int> wait(std::chrono::seconds limit);

private:
    std::filesystem::path err_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Waits until `ready` holds, at most `limit`.
bool wait_until(const std::function<bool()>& ready, std::chrono::seconds limit);

}  // namespace larkbox::test
