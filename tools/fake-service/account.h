#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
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

// Where one object of a store sits in its list, with its sequence number.
struct StoredObject {
    // In the order a sync chunk lists objects of the same number.
    enum class Kind { notebook, tag, note, linked_notebook, expunged };
    std::int32_t usn = 0;
    Kind kind = Kind::notebook;
    std::uint32_t position = 0;  // in the list of its kind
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

    // Rebuilds the lookups below from the lists. Accounts of 100,000 notes
    // are served a chunk and a note at a time, so neither may cost a pass
    // over the lists: whoever changes them calls this before requests read
    // them again (loading and each round of edits do).
    void reindex();

    // Right even between a change and the next reindex().
    std::int32_t update_count() const;
    // As of the last reindex(): an edit looks through the list itself.
    const StoredNote* find_note(const std::string& guid) const;
    // Every object and expunged entry by sequence number, as of the last
    // reindex(); those of one number in the order the lists give them.
    const std::vector<StoredObject>& in_usn_order() const { return in_usn_order_; }

private:
    std::unordered_map<std::string, std::size_t> note_positions_;
    std::vector<StoredObject> in_usn_order_;
    std::int32_t indexed_high_ = 0;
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
