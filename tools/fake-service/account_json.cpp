/*
 * Turns a fixture document into the in-memory Account, filling in defaults for much of what the
 * fixture leaves out. Small functions convert one object each; store_from_json gathers notebooks,
 * tags and notes into a store, checks that every note's notebook is there and then indexes it. The
 * account and each linked notebook go through that same function, so a linked notebook's JSON
 * object is both the link's record and its contents. A missing required field ends the loading
 * with std::runtime_error, while a value of the wrong type raises the JSON library's own
 * exception.
 */
#include "fake-service/account_json.h"

#include <fmt/format.h>

#include <stdexcept>

#include "fake-service/digest.h"

namespace larkbox::fake {

namespace {

using nlohmann::json;

constexpr std::int64_t default_time = 1700000000000;

// The fallback stands in for an absent key alone: a key that is there with null or another type
// makes get throw.
std::string text(const json& object, const char* key, const std::string& fallback = {}) {
    return object.contains(key) ? object.at(key).get<std::string>() : fallback;
}

std::int64_t number(const json& object, const char* key, std::int64_t fallback = 0) {
    return object.contains(key) ? object.at(key).get<std::int64_t>() : fallback;
}

std::string required_text(const json& object, const char* key, const char* what) {
    if (!object.contains(key)) throw std::runtime_error(fmt::format("{} without \"{}\": {}", what, key, object.dump()));
    return object.at(key).get<std::string>();
}

std::string default_content(const std::string& title) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\">"
           "<en-note><div>" +
           title + "</div></en-note>";
}

// Turns the hex form used in fixtures into the 16 raw bytes that md5() gives and bodyHash holds;
// "0a" becomes the byte 10.
std::string hex_to_bytes(const std::string& hex) {
    if (hex.size() != 32) throw std::runtime_error("body_md5 must be 32 hex digits: " + hex);
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// The first of base64, text and size that is present wins. The first two carry their bytes; the
// third stores kind, size and seed, from which materialize() makes the bytes on demand.
ResourceBody resource_body(const json& r) {
    ResourceBody body;
    if (r.contains("body_base64")) {
        body.bytes = base64_decode(r.at("body_base64").get<std::string>());
    } else if (r.contains("body_text")) {
        body.bytes = r.at("body_text").get<std::string>();
    } else if (r.contains("body_size")) {
        body.kind =
            text(r, "body_kind", "random") == "text" ? ResourceBody::Kind::text_like : ResourceBody::Kind::random_bytes;
        body.size = static_cast<std::size_t>(number(r, "body_size"));
        // Generated seeds use all 64 bits. One above the signed range turns negative on the way
        // through number(), and this cast turns it back into the same value.
        body.seed = static_cast<std::uint64_t>(number(r, "body_seed"));
    } else {
        throw std::runtime_error("resource without body_base64, body_text or body_size: " + r.dump());
    }
    // Bytes given in the fixture set the size themselves, so a body_size next to body_text has no
    // effect.
    body.size = body.kind == ResourceBody::Kind::given ? body.bytes.size() : body.size;
    body.withheld = r.value("no_body", false);
    return body;
}

// Describes the attachment without its bytes: the data part gets size and hash, while the body
// stays in StoredNote::bodies. The recognition index, in contrast, is put in whole. note_record
// passes the note's own usn, so resources share the number of their note.
edam::Resource resource_record(const json& r, const std::string& note_guid, std::int32_t usn, std::size_t size,
                               const std::string& body_hash) {
    edam::Resource resource;
    resource.__set_guid(required_text(r, "guid", "resource"));
    resource.__set_noteGuid(note_guid);
    resource.__set_mime(text(r, "mime", "application/octet-stream"));
    resource.__set_active(true);
    resource.__set_updateSequenceNum(usn);
    edam::Data data;
    data.__set_size(static_cast<std::int32_t>(size));
    data.__set_bodyHash(body_hash);
    resource.__set_data(data);
    if (r.contains("recognition")) {
        // The service's recognition index of the resource's words, as XML.
        const std::string xml = text(r, "recognition");
        edam::Data recognition;
        recognition.__set_size(static_cast<std::int32_t>(xml.size()));
        recognition.__set_bodyHash(md5(xml));
        recognition.__set_body(xml);
        resource.__set_recognition(recognition);
    }
    if (r.contains("width")) resource.__set_width(static_cast<std::int16_t>(number(r, "width")));
    if (r.contains("height")) resource.__set_height(static_cast<std::int16_t>(number(r, "height")));
    edam::ResourceAttributes attributes;
    if (r.contains("filename")) attributes.__set_fileName(text(r, "filename"));
    if (r.contains("attachment")) attributes.__set_attachment(r.at("attachment").get<bool>());
    resource.__set_attributes(attributes);
    return resource;
}

// Thrift setters mark an optional field as present, so a note with none of these keys keeps its
// attributes unset instead of getting an empty set. A newly supported key must go into this test
// as well as get a setter below, or a note with that key alone would lose it.
void add_attributes(const json& n, edam::Note& note) {
    if (!n.contains("author") && !n.contains("sourceURL") && !n.contains("source") && !n.contains("reminderTime") &&
        !n.contains("reminderOrder") && !n.contains("reminderDoneTime"))
        return;
    edam::NoteAttributes attributes;
    if (n.contains("author")) attributes.__set_author(text(n, "author"));
    if (n.contains("sourceURL")) attributes.__set_sourceURL(text(n, "sourceURL"));
    if (n.contains("source")) attributes.__set_source(text(n, "source"));
    if (n.contains("reminderOrder")) attributes.__set_reminderOrder(number(n, "reminderOrder"));
    if (n.contains("reminderTime")) attributes.__set_reminderTime(number(n, "reminderTime"));
    if (n.contains("reminderDoneTime")) attributes.__set_reminderDoneTime(number(n, "reminderDoneTime"));
    note.__set_attributes(attributes);
}

}  // namespace

// Fields are set in an order the defaults rely on: the default content uses the title, hash and
// length use the content, an absent update time is the creation time, and the deletion time of an
// inactive note falls back on the update time. bodies[i] belongs to resources[i], so the two lists
// must grow together.
StoredNote note_record(const json& n) {
    StoredNote stored;
    edam::Note& note = stored.note;
    note.__set_guid(required_text(n, "guid", "note"));
    note.__set_title(text(n, "title", "Untitled"));
    note.__set_notebookGuid(required_text(n, "notebookGuid", "note"));
    note.__set_content(text(n, "content", default_content(note.title)));
    note.__set_contentHash(md5(note.content));
    note.__set_contentLength(static_cast<std::int32_t>(note.content.size()));
    note.__set_created(number(n, "created", default_time));
    note.__set_updated(number(n, "updated", note.created));
    note.__set_active(n.value("active", true));
    if (!note.active) note.__set_deleted(number(n, "deleted", note.updated));
    note.__set_updateSequenceNum(static_cast<std::int32_t>(number(n, "usn")));
    if (n.contains("tagGuids")) note.__set_tagGuids(n.at("tagGuids").get<std::vector<std::string>>());
    add_attributes(n, note);
    // Without the key the resource list stays unset, while an empty list in the fixture is set as
    // an empty one.
    if (!n.contains("resources")) return stored;
    std::vector<edam::Resource> resources;
    for (const json& r : n.at("resources")) {
        ResourceBody body = resource_body(r);
        // A generated body's hash may come with it, which spares making the bytes twice;
        // a given body's hash may differ from its bytes, as a damaged account's does.
        const std::string hash =
            r.contains("body_md5") ? hex_to_bytes(r.at("body_md5").get<std::string>()) : md5(body.materialize());
        // Reads body.size, so it has to come before the body is moved away.
        resources.push_back(resource_record(r, note.guid, note.updateSequenceNum, body.size, hash));
        stored.bodies.push_back(std::move(body));
    }
    note.__set_resources(std::move(resources));
    return stored;
}

edam::Notebook notebook_record(const json& n) {
    edam::Notebook notebook;
    notebook.__set_guid(required_text(n, "guid", "notebook"));
    notebook.__set_name(required_text(n, "name", "notebook"));
    notebook.__set_updateSequenceNum(static_cast<std::int32_t>(number(n, "usn")));
    notebook.__set_defaultNotebook(n.value("default", false));
    notebook.__set_serviceCreated(number(n, "created", default_time));
    notebook.__set_serviceUpdated(number(n, "updated", default_time));
    if (n.contains("stack")) notebook.__set_stack(text(n, "stack"));
    return notebook;
}

edam::Tag tag_record(const json& t) {
    edam::Tag tag;
    tag.__set_guid(required_text(t, "guid", "tag"));
    tag.__set_name(required_text(t, "name", "tag"));
    if (t.contains("parentGuid")) tag.__set_parentGuid(text(t, "parentGuid"));
    tag.__set_updateSequenceNum(static_cast<std::int32_t>(number(t, "usn")));
    return tag;
}

namespace {

// Entries are added kind by kind, not by usn; an entry without a usn gets 0.
void read_expunged(const json& e, NoteStoreData& store) {
    const std::pair<const char*, ExpungedKind> kinds[] = {{"notes", ExpungedKind::note},
                                                          {"notebooks", ExpungedKind::notebook},
                                                          {"tags", ExpungedKind::tag},
                                                          {"linked_notebooks", ExpungedKind::linked_notebook}};
    for (const auto& [key, kind] : kinds)
        if (e.contains(key))
            for (const json& item : e.at(key))
                store.expunged.push_back({kind, required_text(item, "guid", "expunged entry"),
                                          static_cast<std::int32_t>(number(item, "usn"))});
}

// Scans the notebook list itself, since the store is not indexed yet. One note with an unknown
// notebook rejects the whole store; a store without notes passes.
void check_notebooks(const NoteStoreData& store) {
    for (const StoredNote& n : store.notes) {
        const bool known = std::any_of(store.notebooks.begin(), store.notebooks.end(),
                                       [&](const edam::Notebook& b) { return b.guid == n.note.notebookGuid; });
        if (!known)
            throw std::runtime_error(
                fmt::format("note {} names notebook {}, which its store lacks", n.note.guid, n.note.notebookGuid));
    }
}

NoteStoreData store_from_json(const json& d) {
    NoteStoreData store;
    for (const json& n : d.value("notebooks", json::array())) store.notebooks.push_back(notebook_record(n));
    for (const json& t : d.value("tags", json::array())) store.tags.push_back(tag_record(t));
    for (const json& n : d.value("notes", json::array())) store.notes.push_back(note_record(n));
    if (d.contains("expunged")) read_expunged(d.at("expunged"), store);
    check_notebooks(store);
    store.reindex();
    return store;
}

}  // namespace

// service_url is put in front of the path as it is: with an empty one and shard s2 the address is
// /edam/note/s2. A notebook marked inaccessible is loaded and checked like any other.
SharedStore shared_from_json(const json& l, const std::string& service_url) {
    SharedStore shared;
    edam::LinkedNotebook& link = shared.link;
    link.__set_guid(required_text(l, "guid", "linked notebook"));
    link.__set_shareName(text(l, "shareName", "Shared notebook"));
    link.__set_username(text(l, "username", "sharing-friend"));
    link.__set_shardId(text(l, "shard", "s2"));
    link.__set_updateSequenceNum(static_cast<std::int32_t>(number(l, "usn")));
    if (l.contains("sharedNotebookGlobalId")) link.__set_sharedNotebookGlobalId(text(l, "sharedNotebookGlobalId"));
    if (l.contains("uri")) link.__set_uri(text(l, "uri"));
    if (l.contains("stack")) link.__set_stack(text(l, "stack"));
    link.__set_noteStoreUrl(service_url + "/edam/note/" + link.shardId);
    shared.inaccessible = l.value("inaccessible", false);
    shared.data = store_from_json(l);
    // Checked after the store is built, so a note that names an unknown notebook is reported
    // first.
    if (shared.data.notebooks.size() != 1)
        throw std::runtime_error("linked notebook " + link.guid + " must hold exactly one notebook");
    return shared;
}

namespace {

// Name and email fall back on the username, which is therefore set first. An empty object gives a
// complete default user, so a fixture need not have one.
edam::User user_record(const json& u) {
    edam::User user;
    user.__set_id(static_cast<std::int32_t>(number(u, "id", 31)));
    user.__set_username(text(u, "username", "larkbox-user"));
    user.__set_name(text(u, "name", user.username));
    user.__set_email(text(u, "email", user.username + "@example.com"));
    user.__set_shardId(text(u, "shard", "s1"));
    user.__set_privilege(edam::PrivilegeLevel::NORMAL);
    user.__set_active(true);
    user.__set_created(number(u, "created", default_time));
    user.__set_updated(number(u, "updated", default_time));
    user.__set_timezone(text(u, "timezone", "Europe/Berlin"));
    return user;
}

PasswordLogin password_record(const json& p) {
    PasswordLogin login;
    login.username = required_text(p, "username", "password entry");
    login.password = required_text(p, "password", "password entry");
    login.login_disabled = p.value("login_disabled", false);
    // The whole object may be absent, but once present it must have a code; the hint has a
    // default.
    if (p.contains("two_factor")) {
        login.two_factor_code = required_text(p.at("two_factor"), "code", "two_factor");
        login.two_factor_hint = text(p.at("two_factor"), "hint", "a phone ending in 42");
    }
    return login;
}

}  // namespace

Account account_from_json(const nlohmann::json& document) {
    Account account;
    account.user = user_record(document.value("user", json::object()));
    account.own = store_from_json(document);
    for (const json& l : document.value("linked_notebooks", json::array())) {
        // The note store address is filled in by the server once it knows its port.
        SharedStore shared = shared_from_json(l, "");
        // The link's record is kept twice, in the account's store and next to its contents, at the
        // same position in both lists. It has to be copied before the next line moves shared away.
        account.own.linked_notebooks.push_back(shared.link);
        account.shared.push_back(std::move(shared));
    }
    // store_from_json indexed the store before any linked notebook was in it, so it is indexed
    // again.
    account.own.reindex();
    for (const json& p : document.value("passwords", json::array())) account.passwords.push_back(password_record(p));
    // These go through the same defaults, so an entry without an id gets 31 like the main user;
    // give each its own.
    for (const json& u : document.value("extra_users", json::array())) account.extra_users.push_back(user_record(u));
    for (const json& item : document.value("sync_items", json::array())) account.sync_items.push_back(item);
    return account;
}

}  // namespace larkbox::fake
