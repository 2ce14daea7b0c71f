/*
 * Holds the account that the service answers from and the lookups that keep requests from scanning
 * its lists. Edits change the plain vectors of a NoteStoreData; reindex() then derives a list
 * sorted by sequence number and a map from guid to position, which find_note() and in_usn_order()
 * read. Between a change and the next reindex() those lookups are stale, while update_count()
 * stays right. Resource bodies can be kept as a seed and a size and are produced again at each
 * materialize() call.
 */
#include "fake-service/account.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace larkbox::fake {

namespace {

std::string random_bytes(std::uint64_t seed, std::size_t size) {
    std::mt19937_64 engine(seed);
    std::string bytes(size, '\0');
    // Whole words are copied in one go (the hostile account's 150 MB resource is made at start-up, and a
    // byte loop in a sanitized build took most of the start-up limit); the byte order is the loop's own,
    // low byte first, so the bytes are the same on every machine.
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t value = engine();
        unsigned char word[8];
        for (unsigned char& b : word) {
            b = static_cast<unsigned char>(value & 0xff);
            value >>= 8;
        }
        std::memcpy(bytes.data() + i, word, sizeof word);
    }
    // The tail spends one more engine value and takes only its low bytes: a size of 10 is one
    // whole word plus two bytes of a second.
    if (i < size) {
        std::uint64_t value = engine();
        for (; i < size; ++i, value >>= 8) bytes[i] = static_cast<char>(value & 0xff);
    }
    return bytes;
}

// Words repeated with variation compress about as well as documents do.
std::string text_like(std::uint64_t seed, std::size_t size) {
    static constexpr const char* words[] = {"backup", "note", "the",     "service", "local", "sync",  "export",
                                            "with",   "and",  "remote",  "page",    "of",    "data",  "archive",
                                            "linked", "tag",  "meeting", "plan",    "draft", "report"};
    std::mt19937_64 engine(seed);
    std::string text;
    text.reserve(size + 16);
    // Each round adds at most nine characters (a seven-letter word and ".\n"), so the text
    // overshoots by no more than eight and stays within the reserved 16. The resize then cuts to
    // the exact size, perhaps inside a word.
    while (text.size() < size) {
        text += words[engine() % std::size(words)];
        text += (engine() % 12 == 0) ? ".\n" : " ";
    }
    text.resize(size);
    return text;
}

}  // namespace

// The same seed and size give the same bytes at each call, so a size and hash computed once stay
// valid for bodies made later.
std::string ResourceBody::materialize() const {
    switch (kind) {
        case Kind::given: return bytes;
        case Kind::random_bytes: return random_bytes(seed, size);
        case Kind::text_like: return text_like(seed, size);
    }
    return {};
}

void NoteStoreData::reindex() {
    using Kind = StoredObject::Kind;
    // Entries hold positions and not pointers, so the index stays usable when the whole store is
    // copied or moved.
    in_usn_order_.clear();
    in_usn_order_.reserve(notebooks.size() + tags.size() + notes.size() + linked_notebooks.size() + expunged.size());
    const auto add = [this](Kind kind, std::size_t position, std::int32_t usn) {
        in_usn_order_.push_back({usn, kind, static_cast<std::uint32_t>(position)});
    };
    for (std::size_t i = 0; i < notebooks.size(); ++i) add(Kind::notebook, i, notebooks[i].updateSequenceNum);
    for (std::size_t i = 0; i < tags.size(); ++i) add(Kind::tag, i, tags[i].updateSequenceNum);
    for (std::size_t i = 0; i < notes.size(); ++i) add(Kind::note, i, notes[i].note.updateSequenceNum);
    for (std::size_t i = 0; i < linked_notebooks.size(); ++i)
        add(Kind::linked_notebook, i, linked_notebooks[i].updateSequenceNum);
    for (std::size_t i = 0; i < expunged.size(); ++i) add(Kind::expunged, i, expunged[i].usn);
    // Stable: objects sharing a number keep the order of kinds and lists above.
    std::stable_sort(in_usn_order_.begin(), in_usn_order_.end(),
                     [](const StoredObject& a, const StoredObject& b) { return a.usn < b.usn; });
    // The list is sorted upwards, so its last entry has the highest number; an empty store counts
    // as 0.
    indexed_high_ = in_usn_order_.empty() ? 0 : in_usn_order_.back().usn;

    note_positions_.clear();
    note_positions_.reserve(notes.size());
    // emplace() keeps the first entry, so of two notes with one guid the earlier is found.
    for (std::size_t i = 0; i < notes.size(); ++i) note_positions_.emplace(notes[i].note.guid, i);
}

std::int32_t NoteStoreData::update_count() const {
    // Every change since the last reindex() took its number from last_edit_usn.
    return std::max(last_edit_usn, indexed_high_);
}

const StoredNote* NoteStoreData::find_note(const std::string& guid) const {
    const auto it = note_positions_.find(guid);
    // After an edit the stored position may lie past the end or belong to another note. Both cases
    // give null here instead of the wrong note.
    if (it == note_positions_.end() || it->second >= notes.size()) return nullptr;
    const StoredNote& stored = notes[it->second];
    return stored.note.guid == guid ? &stored : nullptr;
}

const SharedStore* Account::find_shared(const std::string& guid) const {
    const auto it =
        std::find_if(shared.begin(), shared.end(), [&](const SharedStore& s) { return s.link.guid == guid; });
    return it == shared.end() ? nullptr : &*it;
}

// The pointer leads into the `shared` vector and is good only until a store is added or removed.
SharedStore* Account::find_shared(const std::string& guid) {
    const auto it =
        std::find_if(shared.begin(), shared.end(), [&](const SharedStore& s) { return s.link.guid == guid; });
    return it == shared.end() ? nullptr : &*it;
}

const edam::User* Account::find_user(std::int32_t id) const {
    // The account's own user wins over an extra user with the same id.
    if (user.id == id) return &user;
    const auto it =
        std::find_if(extra_users.begin(), extra_users.end(), [&](const edam::User& u) { return u.id == id; });
    return it == extra_users.end() ? nullptr : &*it;
}

const edam::User* Account::find_user(const std::string& username) const {
    if (user.username == username) return &user;
    const auto it = std::find_if(extra_users.begin(), extra_users.end(),
                                 [&](const edam::User& u) { return u.username == username; });
    return it == extra_users.end() ? nullptr : &*it;
}

void Account::set_service_url(const std::string& url) {
    // Each link exists twice, in its SharedStore and in the own store's list, and both copies need
    // the address. For shard "s4" the path "/edam/note/s4" is appended to the url.
    for (SharedStore& s : shared) s.link.__set_noteStoreUrl(url + "/edam/note/" + s.link.shardId);
    for (edam::LinkedNotebook& l : own.linked_notebooks) l.__set_noteStoreUrl(url + "/edam/note/" + l.shardId);
}

}  // namespace larkbox::fake
