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
    // e.g. {"--account", path} or {"--generate-notes", "20", "--seed", "7"}.
    explicit FakeService(const std::vector<std::string>& args = {});
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    const std::string& url() const { return url_; }    // "https://127.0.0.1:PORT"
    std::string host() const;                          // "127.0.0.1:PORT"
    int port() const { return port_; }
    const std::string& ca_file() const { return ca_file_; }
    const std::string& token() const { return token_; }  // valid for the account's user

    // Replaces the whole fault set with `faults_json` ("{}" clears it).
    void set_faults(const std::string& faults_json) const;
    // Every EDAM/OAuth request served so far, oldest first:
    // [{"method","path","headers":{...},"thrift_method"}, ...].
    nlohmann::json requests() const;
    void clear_requests() const;
    // A valid token for another user started with --extra-user NAME
    // (or the account's own user name); `expired` gives one already expired.
    std::string token_for(const std::string& user, bool expired = false) const;

    // The environment a larkbox subprocess needs to talk to this service
    // (fits ProcessOptions::env).
    std::map<std::string, std::optional<std::string>> env() const;

    // What the service wrote to its standard error so far (one line per request).
    std::string log_text() const;
    const std::filesystem::path& workdir() const { return workdir_.path(); }

private:
    std::string control_request(const std::string& method, const std::string& path,
                                const std::string& body) const;
    void stop() noexcept;

    TempDir workdir_;
    pid_t pid_ = -1;
    std::string url_;
    int port_ = 0;
    std::string ca_file_;
    std::string token_;
};

}  // namespace larkbox::test
