/*
 * Rebuilds resource bodies from a seed and looks records up in the in-memory account. A body that
 * is not given is generated anew at each materialize() call, so only its seed and size stay in
 * memory. The lookups are linear scans that return pointers into the account's own vectors, or
 * nullptr; such a pointer holds only until that vector gains or loses an element. update_count()
 * derives a store's count from its records, and edits build their next number on it.
 */
#include "fake-service/account.h"

#include <algorithm>
#include <random>

namespace larkbox::fake {

namespace {

// Each draw yields eight bytes, lowest first. The inner bound cuts the last group short: size 10
// takes two draws, and the second fills only bytes 8 and 9.
std::string random_bytes(std::uint64_t seed, std::size_t size) {
    std::mt19937_64 engine(seed);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; i += 8) {
        std::uint64_t value = engine();
        for (std::size_t j = i; j < std::min(size, i + 8); ++j, value >>= 8)
            bytes[j] = static_cast<char>(value & 0xff);
    }
    return bytes;
}

// Words repeated with variation compress about as well as documents do.
std::string text_like(std::uint64_t seed, std::size_t size) {
    static constexpr const char* words[] = {"backup", "note", "the",    "service", "local", "sync",  "export",
                                            "with",   "and",  "remote", "page",    "of",    "data",  "archive",
                                            "linked", "tag",  "meeting", "plan",   "draft", "report"};
    std::mt19937_64 engine(seed);
    std::string text;
    // The loop can overshoot by one word and its separator, at most eight characters with this
    // table, so the slack spares a reallocation.
    text.reserve(size + 16);
    while (text.size() < size) {
        // Changing the word table or the draws changes the text a seed stands for, and so breaks
        // any hash recorded from it.
        text += words[engine() % std::size(words)];
        text += (engine() % 12 == 0) ? ".\n" : " ";
    }
    text.resize(size);
    return text;
}

}  // namespace

std::string ResourceBody::materialize() const {
    switch (kind) {
        case Kind::given: return bytes;
        case Kind::random_bytes: return random_bytes(seed, size);
        case Kind::text_like: return text_like(seed, size);
    }
    return {};
}

// The highest number found anywhere in the store: notebooks up to 3, notes up to 9 and an expunged
// entry at 12 give 12. An empty store gives 0.
std::int32_t NoteStoreData::update_count() const {
    std::int32_t high = last_edit_usn;
    for (const auto& n : notebooks) high = std::max(high, n.updateSequenceNum);
    for (const auto& t : tags) high = std::max(high, t.updateSequenceNum);
    for (const auto& n : notes) high = std::max(high, n.note.updateSequenceNum);
    for (const auto& l : linked_notebooks) high = std::max(high, l.updateSequenceNum);
    for (const auto& e : expunged) high = std::max(high, e.usn);
    return high;
}

const StoredNote* NoteStoreData::find_note(const std::string& guid) const {
    const auto it = std::find_if(notes.begin(), notes.end(), [&](const StoredNote& n) { return n.note.guid == guid; });
    return it == notes.end() ? nullptr : &*it;
}

const SharedStore* Account::find_shared(const std::string& guid) const {
    const auto it = std::find_if(shared.begin(), shared.end(), [&](const SharedStore& s) { return s.link.guid == guid; });
    return it == shared.end() ? nullptr : &*it;
}

SharedStore* Account::find_shared(const std::string& guid) {
    const auto it = std::find_if(shared.begin(), shared.end(), [&](const SharedStore& s) { return s.link.guid == guid; });
    return it == shared.end() ? nullptr : &*it;
}

const edam::User* Account::find_user(std::int32_t id) const {
    if (user.id == id) return &user;
    const auto it = std::find_if(extra_users.begin(), extra_users.end(), [&](const edam::User& u) { return u.id == id; });
    return it == extra_users.end() ? nullptr : &*it;
}

const edam::User* Account::find_user(const std::string& username) const {
    if (user.username == username) return &user;
    const auto it = std::find_if(extra_users.begin(), extra_users.end(),
                                 [&](const edam::User& u) { return u.username == username; });
    return it == extra_users.end() ? nullptr : &*it;
}

// A link is held twice, in its shared store and in the account's own list, so both copies must get
// the address. The url comes without a trailing slash.
void Account::set_service_url(const std::string& url) {
    for (SharedStore& s : shared) s.link.__set_noteStoreUrl(url + "/edam/note/" + s.link.shardId);
    for (edam::LinkedNotebook& l : own.linked_notebooks) l.__set_noteStoreUrl(url + "/edam/note/" + l.shardId);
}

}  // namespace larkbox::fake
