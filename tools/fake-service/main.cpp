// larkbox-fake-service: a local stand-in for the note service, for the tests,
// the benchmarks and the demo. Prints one line once it listens:
//   READY url=https://127.0.0.1:PORT ca_file=PATH token=TOKEN
// and serves until SIGTERM or SIGINT.

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "fake-service/account_generator.h"
#include "fake-service/account_json.h"
#include "fake-service/certificates.h"
#include "fake-service/fake_server.h"
#include "fake-service/hostile_account.h"

namespace fs = std::filesystem;
using namespace larkbox::fake;

namespace {

// The initial values are the defaults that stay in force for options missing from the command
// line. The account comes from one source only: account_file beats hostile_account, which beats
// the generator, so generate_notes, seed and resource_percent matter only when neither of the
// others is set.
struct Options {
    int port = 0;
    std::string workdir;
    std::string account_file;
    int generate_notes = 10;
    bool hostile_account = false;
    std::size_t hostile_large_mb = 0;
    int resource_percent = 35;
    int latency_ms = 0;
    std::uint64_t seed = 1;
    std::string dump_account;
    std::string faults;
    std::string consumer_key = "fake-key";
    std::string consumer_secret = "fake-secret";
    std::string token_secret = "larkbox-fake-service";
    std::vector<std::string> extra_users;
};

// A workdir the service made for itself goes away with it.
class WorkDir {
public:
    // A requested folder is created with its missing parents and survives the run, because owned_
    // stays false on that path. Only a folder made by mkdtemp is marked as owned.
    explicit WorkDir(const std::string& requested) {
        if (!requested.empty()) {
            path_ = requested;
            fs::create_directories(path_);
            return;
        }
        std::string pattern = (fs::temp_directory_path() / "larkbox-fake-XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so it needs a writable buffer, and
        // pattern holds the real folder name afterwards.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
        path_ = pattern;
        owned_ = true;
    }
    ~WorkDir() {
        // The error_code overload keeps a failed removal from throwing; an exception leaving a
        // destructor would end the process.
        std::error_code ignored;
        if (owned_) fs::remove_all(path_, ignored);
    }
    // A copy of an owned folder would remove it while the other object still uses it.
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
    bool owned_ = false;
};

// Picks the source in order of precedence and returns it as JSON, so that a fixture file, the
// hostile account and a generated one all pass through the same conversion. hostile_large_mb has
// no effect unless the hostile account is the one chosen.
nlohmann::json account_document(const Options& options) {
    if (!options.account_file.empty()) {
        std::ifstream in(options.account_file);
        if (!in) throw std::runtime_error("cannot read the account file " + options.account_file);
        return nlohmann::json::parse(in);
    }
    if (options.hostile_account) return generate_hostile_account(options.hostile_large_mb);
    return generate_account(options.generate_notes, options.seed, options.resource_percent);
}

Account make_account(const Options& options) {
    nlohmann::json document = account_document(options);
    // The dump holds the document before conversion, so it lacks the users from --extra-user.
    // Bytes that are not valid UTF-8 are replaced in the dump, since dump would otherwise throw on
    // them; a dumped hostile account can therefore differ from the one served.
    if (!options.dump_account.empty())
        std::ofstream(options.dump_account)
            << document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    Account account = account_from_json(document);
    for (const std::string& name : options.extra_users) {
        edam::User user = account.user;
        // The list grows with each round, which keeps the ids apart. With an account user of id 7
        // and an empty list, two extra users get 1007 and 1008. Fields not set here, such as the
        // shard, stay those of the account's user.
        user.__set_id(account.user.id + 1000 + static_cast<std::int32_t>(account.extra_users.size()));
        user.__set_username(name);
        user.__set_name(name);
        user.__set_email(name + "@example.com");
        account.extra_users.push_back(user);
    }
    return account;
}

// The same set is used for blocking and for sigwait, which needs the signals it waits for to be
// blocked.
sigset_t stop_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    return signals;
}

// Runs the service from start to stop. The port is known only after bind, so the service URL, the
// account's copy of it and the READY line have to follow it. Exceptions thrown during setup, such
// as for malformed fault JSON, end in main with exit code 1.
int serve(const Options& options) {
    // Blocked before any thread starts, so only the waiting thread receives them.
    const sigset_t signals = stop_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    WorkDir workdir(options.workdir);
    ServiceState state{make_account(options), TokenIssuer(options.token_secret)};
    state.consumer_key = options.consumer_key;
    state.consumer_secret = options.consumer_secret;
    state.latency_ms = options.latency_ms;
    if (!options.faults.empty()) state.faults.replace(nlohmann::json::parse(options.faults));
    const CertificateFiles certificates = create_certificates(workdir.path());

    FakeServer server(state, certificates);
    const int port = server.bind(options.port);
    state.service_url = "https://127.0.0.1:" + std::to_string(port);
    state.account.set_service_url(state.service_url);

    // This thread sleeps until a stop signal arrives and then stops the server from ordinary
    // thread context, where no signal handler restrictions apply.
    std::thread stopper([&server, signals] {
        int received = 0;
        sigwait(&signals, &received);
        server.stop();
    });
    std::printf("READY url=%s ca_file=%s token=%s\n", state.service_url.c_str(), certificates.ca_cert.c_str(),
                state.account_token(state.account.user.id).c_str());
    // Output to a pipe is buffered in full, so without the flush a parent process waiting for the
    // READY line could wait forever.
    std::fflush(stdout);
    server.run();
    // The signal is blocked in the waiter too, so sigwait takes it and the process is not killed.
    // Without it, join would hang if run returned with no signal received.
    pthread_kill(stopper.native_handle(), SIGTERM);  // wakes the waiter when the server ended on its own
    stopper.join();
    std::fprintf(stderr, "fake-service: stopped\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"larkbox-fake-service: a local stand-in for the note service"};
    Options options;
    app.add_option("--port", options.port, "Port on 127.0.0.1 (0: any free port)");
    app.add_option("--workdir", options.workdir,
                   "Folder for the CA and server certificate (default: a new temporary one)");
    app.add_option("--account", options.account_file, "Account fixture (JSON)");
    app.add_option("--generate-notes", options.generate_notes, "Generate an account with this many notes");
    app.add_flag("--hostile-account", options.hostile_account,
                 "Serve an account built to hurt a backup: hostile names, markup and resources");
    app.add_option("--hostile-large-mb", options.hostile_large_mb,
                   "With --hostile-account: one more note with a resource of this many MB")
        ->check(CLI::Range(0, 1024));
    app.add_option("--seed", options.seed, "Seed of the generated account");
    app.add_option("--resource-percent", options.resource_percent, "Share of generated notes with attachments")
        ->check(CLI::Range(0, 100));
    app.add_option("--latency-ms", options.latency_ms,
                   "Round trip to simulate: added to every service request, twice to every new connection")
        ->check(CLI::Range(0, 10'000));
    app.add_option("--dump-account", options.dump_account, "Write the account fixture in use to this file");
    app.add_option("--faults", options.faults, "Faults from the start, as the JSON of POST /_fake/faults");
    app.add_option("--consumer-key", options.consumer_key, "Consumer key that sign-ins must present");
    app.add_option("--consumer-secret", options.consumer_secret, "Consumer secret that sign-ins must present");
    app.add_option("--token-secret", options.token_secret, "Secret that signs the tokens this service issues");
    app.add_option("--extra-user", options.extra_users, "Another user; GET /_fake/token?user=NAME gives its token");
    // On --help or a bad argument this macro returns from main with CLI11's exit code, so the
    // service never starts.
    CLI11_PARSE(app, argc, argv);
    try {
        return serve(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "larkbox-fake-service: %s\n", e.what());
        return 1;
    }
}
