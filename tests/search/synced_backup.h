#pragma once

// A backup synced from the stand-in serving an account fixture, and the
// larkbox binary run on it.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/fake_service.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace larkbox::test {

class SyncedBackup : public ::testing::Test {
protected:
    explicit SyncedBackup(const std::string& account)
        : service_({"--account", account}), db_((dir_ / "larkbox.db").string()) {
        options_.env = service_.env();
        options_.timeout = std::chrono::seconds(60);
    }

    void SetUp() override {
        ASSERT_EQ(run({"init-db", "-d", db_, "--token", service_.token()}).exit_code, 0);
        sync();
    }

    void sync() {
        const ProcessResult r = run({"sync", "-d", db_});
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }

    ProcessResult run(const std::vector<std::string>& args) const { return run_larkbox(args, options_); }

    FakeService service_;
    TempDir dir_;
    std::string db_;
    ProcessOptions options_;
};

}  // namespace larkbox::test
