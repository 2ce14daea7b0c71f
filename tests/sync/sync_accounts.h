#pragma once

#include <filesystem>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "support/fake_service.h"
#include "support/service_environment.h"
#include "support/temp_dir.h"
#include "sync/evernote_client_sync.h"

namespace larkbox::test {

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct AccountShape {
    int notes = 3;
    // Bytes of one incompressible attachment per note; 0 for none.
    int body_size = 0;
    // Linked notebooks on shards s2, s3, ... with this many notes each.
    int linked_notebooks = 0;
    int linked_notes = 2;
};

// An account fixture of the stand-in service: user "larkbox-user" on shard
// s1 with one notebook, `notes` small notes and the linked notebooks asked for.
nlohmann::json make_account(const AccountShape& shape);
std::filesystem::path write_account(const nlohmann::json& account, const std::filesystem::path& folder);

// A database made by `larkbox init-db --token` against the service.
void init_database(const FakeService& service, const std::filesystem::path& database);

// Guids of stored notes (with a blob) and of notes waiting for download.
std::set<std::string> stored_note_guids(const std::filesystem::path& database);
std::set<std::string> queued_note_guids(const std::filesystem::path& database);
std::string config_value(const std::filesystem::path& database, const std::string& name);
// Number of served calls of one EDAM method.
int count_calls(const FakeService& service, const std::string& thrift_method);

// A service with the account, a database made by init-db, and this
// process's clients pointed at the service.
struct SyncFixture {
    explicit SyncFixture(const AccountShape& shape);
    SyncFixture(const nlohmann::json& account, const std::filesystem::path& database);

    // A verified client of the account, as the sync operation builds it.
    sync::EvernoteClientSync client(int max_chunk_results = 200) const;

    TempDir dir;
    FakeService service;
    ServiceEnvironment environment;
    std::filesystem::path database;
};

}  // namespace larkbox::test
