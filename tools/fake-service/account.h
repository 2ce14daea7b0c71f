#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "NoteStore.h"
#include "edam_types.h"

namespace larkbox::fake {

namespace edam = evernote::edam;

// Where a resource's bytes come from: given in the fixture, or made on demand
// from a seed so that large generated accounts cost little memory.
struct ResourceBody {
    enum class Kind { given, random_bytes, text_like };
    Kind kind = Kind::given;
    std::string bytes;  // Kind::given
    std::uint64_t seed = 0;
    std::size_t size = 0;
    bool withheld = false;  // getNote sends the resource's size and hash but no body

    std::string materialize() const;
};

// A note as served: metadata and content as the service stores them; each
// resource's data carries size and hash, its body comes from `bodies`.
struct StoredNote {
    edam::Note note;
    std::vector<ResourceBody> bodies;  // parallel to note.resources
};

enum class ExpungedKind { note, notebook, tag, linked_notebook };

struct Expunged {
    ExpungedKind kind;
    std::string guid;
    std::int32_t usn = 0;
};

// One update-sequence space: the account's own store, or the store a linked
// notebook lives in.
struct NoteStoreData {
    std::vector<edam::Notebook> notebooks;
    std::vector<edam::Tag> tags;
    std::vector<StoredNote> notes;
    std::vector<edam::LinkedNotebook> linked_notebooks;
    std::vector<Expunged> expunged;
    // The last number an edit handed out: the count never goes back even when
    // the object that held the highest number is expunged.
    std::int32_t last_edit_usn = 0;

    std::int32_t update_count() const;
    const StoredNote* find_note(const std::string& guid) const;
};

// A notebook shared with the account, served from its own shard.
struct SharedStore {
    edam::LinkedNotebook link;  // as listLinkedNotebooks returns it
    NoteStoreData data;
    bool inaccessible = false;
};

struct PasswordLogin {
    std::string username;
    std::string password;
    std::optional<std::string> two_factor_code;
    std::string two_factor_hint;
    bool login_disabled = false;  // the account signs in with another provider
};

struct Account {
    edam::User user;  // id, username, shardId set
    NoteStoreData own;
    std::vector<SharedStore> shared;
    std::vector<PasswordLogin> passwords;
    std::vector<edam::User> extra_users;  // other accounts, for "another user's token"
    // The task and reminder history of the sync-event stream, oldest first.
    std::vector<nlohmann::json> sync_items;

    const SharedStore* find_shared(const std::string& guid) const;
    SharedStore* find_shared(const std::string& guid);
    const edam::User* find_user(std::int32_t id) const;
    const edam::User* find_user(const std::string& username) const;
    // Linked notebooks name the address of their note store.
    void set_service_url(const std::string& url);
};

}  // namespace larkbox::fake
