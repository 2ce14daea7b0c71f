#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace larkbox::test {

// Runs larkbox-fake-service as a child process for the life of the object:
// a real HTTPS server on 127.0.0.1 with its own CA, serving the EDAM stores,
// the OAuth endpoints and the control API under /_fake/.
class FakeService {
public:
    // `args` are passed to the binary after the fixture's own --workdir,
    // e.g. {"--account", path}, {"--generate-notes", "20", "--seed", "7"},
    // {"--latency-ms", "50"} (see tools/fake-service/README.md).
    explicit FakeService(const std::vector<std::string>& args = {});
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    const std::string& url() const { return url_; }  // "https://127.0.0.1:PORT"
    std::string host() const;                        // "127.0.0.1:PORT"
    int port() const { return port_; }
    const std::string& ca_file() const { return ca_file_; }
    const std::string& token() const { return token_; }  // valid for the account's user

    // Replaces the whole fault set with `faults_json` ("{}" clears it), e.g.
    // {"note_faults": {"GUID": "reset"}} or {"rate_limit": {"method": "getNote", "after": 5}}.
    void set_faults(const std::string& faults_json) const;
    // Changes the account as another client would between syncs: one edit or
    // a list (tools/fake-service/account_edits.h), e.g.
    // {"action": "change", "kind": "note", "guid": G, "set": {"title": "New"}}.
    // Returns {"updateCount", "results": [{"kind", "guid"|"id", "usn"|"updated"}]};
    // throws std::runtime_error when the service refuses the edit.
    nlohmann::json edit(const nlohmann::json& edits) const;
    // The tasks and reminders the service holds now:
    // {"tasks": {id: instance}, "reminders": {id: instance}}.
    nlohmann::json tasks() const;
    // Every EDAM/OAuth/sync-event request served so far, oldest first:
    // [{"method","path","headers":{...},"thrift_method","note_guid"?,"fault"?}, ...].
    nlohmann::json requests() const;
    // How many requests called this EDAM method.
    std::size_t count_calls(const std::string& thrift_method) const;
    void clear_requests() const;
    // A valid token for another user started with --extra-user NAME
    // (or the account's own user name); `expired` gives one already expired.
    std::string token_for(const std::string& user, bool expired = false) const;
    // A token of the account's user that expires `days` from now.
    std::string token_expiring_in(double days) const;

    // The environment a larkbox subprocess needs to talk to this service
    // (fits ProcessOptions::env).
    std::map<std::string, std::optional<std::string>> env() const;

    // What the service wrote to its standard error so far (one line per request).
    std::string log_text() const;
    const std::filesystem::path& workdir() const { return workdir_.path(); }

private:
    std::string control_request(const std::string& method, const std::string& path, const std::string& body) const;
    void stop() noexcept;

    TempDir workdir_;
    pid_t pid_ = -1;
    std::string url_;
    int port_ = 0;
    std::string ca_file_;
    std::string token_;
};

}  // namespace larkbox::test
