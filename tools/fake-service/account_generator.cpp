/*
 * Builds a made-up account as fixture JSON from a seed. One Generator is passed by reference
 * through the builders and each draw moves it on, so adding, dropping or reordering a draw changes
 * what is generated after it. generate_account makes notebooks and tags first, since notes refer
 * to their guids, then notes, linked notebooks and expunged entries, numbered from one running
 * usn. The task history reads the finished notes, and links and reminders are written into the
 * notes last, from a second generator. generate_notes and generate_linked_notebook reuse the same
 * builders with a generator of their own.
 */
#include "fake-service/account_generator.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fake-service/account.h"
#include "fake-service/digest.h"
#include "fake-service/sync_items.h"

namespace larkbox::fake {

namespace {

using nlohmann::json;

constexpr std::int64_t first_time = 1600000000000;
constexpr std::int64_t one_hour_ms = 3600 * 1000;
constexpr std::int64_t first_task_time = 1650000000000;
constexpr int default_resource_percent = 35;
using namespace sync_code;

// These go into titles, ENML and file names without escaping, so an entry must not hold an
// ampersand or angle bracket. The index is drawn modulo the list's size, so adding, removing or
// moving a word changes the text that a given seed yields.
const std::vector<std::string> words = {"quarterly", "garden",  "meeting", "recipe",  "travel", "invoice", "ideas",
                                        "reading",   "project", "notes",   "weekend", "budget", "plans",   "draft",
                                        "summary",   "kitchen", "trip",    "review",  "list",   "archive", "Zürich",
                                        "café",      "日记",    "report",  "photos",  "school", "health",  "car"};

struct Attachment {
    const char* mime;
    const char* extension;
    ResourceBody::Kind kind;
    std::size_t min_size;
    // Exclusive: a size is min_size plus a draw below the difference, so a png has 20,000 to
    // 399,999 bytes. It must exceed min_size, or the draw would divide by zero.
    std::size_t max_size;
};

const Attachment attachment_kinds[] = {
    {"image/png", "png", ResourceBody::Kind::random_bytes, 20'000, 400'000},
    {"image/jpeg", "jpg", ResourceBody::Kind::random_bytes, 50'000, 1'500'000},
    {"application/pdf", "pdf", ResourceBody::Kind::text_like, 30'000, 300'000},
    {"text/plain", "txt", ResourceBody::Kind::text_like, 1'000, 20'000},
};

// Words "recognized" in generated images; none of them is in the notes'
// text, so a search finds them in the images alone.
const std::vector<std::string> receipt_words = {"receipt", "cashier", "subtotal", "total", "visa", "thank", "change"};

// The recognition index of some images, made from the image's seed alone so
// that the rest of a generated account stays as it was.
std::optional<std::string> recognition_xml(const Attachment& kind, std::uint64_t seed) {
    if (kind.kind != ResourceBody::Kind::random_bytes || seed % 4 != 0) return std::nullopt;
    std::string items;
    // Bits 8 and up choose 2 to 5 items, bits from 12 up their words, three bits further for each
    // item. Seed 4096 gives (4096 >> 8) % 4 = 0, so two items: 4096 >> 12 = 1 is "cashier" and
    // 4096 >> 15 = 0 is "receipt".
    for (std::size_t i = 0, n = 2 + (seed >> 8) % 4; i < n; ++i) {
        const std::string& word = receipt_words[(seed >> (12 + 3 * i)) % receipt_words.size()];
        // Two readings of the same spot with different weights: the word and, weaker, the word
        // with an s added, such as total and totals.
        items += fmt::format("<item x=\"{}\" y=\"{}\" w=\"120\" h=\"40\"><t w=\"87\">{}</t><t w=\"31\">{}s</t></item>",
                             10 + 130 * i, 20, word, word);
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><recoIndex docType=\"picture\" objType=\"image\" "
           "recoType=\"service\" lang=\"en\">" +
           items + "</recoIndex>";
}

// std::mt19937_64 yields the same sequence for a seed with any standard library, which the std
// distributions do not promise, so numbers are taken from it by plain modulo.
class Generator {
public:
    explicit Generator(std::uint64_t seed) : rng_(seed) {}

    std::uint64_t next() { return rng_(); }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }
    // Takes one draw whatever the percentage, so even chance(0) moves the generator on.
    bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }
    std::string word() { return words[below(words.size())]; }

    // Shapes 32 random hex digits like a version 4 UUID: the digits at offsets 12 and 16 are left
    // out and replaced by the fixed version digit 4 and variant digit a.
    std::string guid() {
        const std::string hex = fmt::format("{:016x}{:016x}", rng_(), rng_());
        return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-4" + hex.substr(13, 3) + "-a" + hex.substr(17, 3) + "-" +
               hex.substr(20, 12);
    }

    std::string sentence(std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) text += (i ? " " : "") + word();
        // The inner cast keeps toupper from getting a negative value for bytes above 127. In the
        // default C locale such bytes come back unchanged, so a sentence that starts with 日记 stays
        // valid UTF-8.
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        return text + ".";
    }

private:
    std::mt19937_64 rng_;
};

// Appends the en-media element to media_tags and returns the resource's record, both with the same
// MD5, by which ENML ties an element to its attachment. The record holds kind, size and seed in
// place of the bytes, which are made here just for the hash.
json resource(Generator& g, std::string& media_tags) {
    const Attachment& kind = attachment_kinds[g.below(std::size(attachment_kinds))];
    ResourceBody body;
    body.kind = kind.kind;
    body.seed = g.next();
    body.size = kind.min_size + g.below(kind.max_size - kind.min_size);
    const std::string hash = to_hex(md5(body.materialize()));
    media_tags += fmt::format("<div><en-media type=\"{}\" hash=\"{}\"/></div>", kind.mime, hash);
    json r = {{"guid", g.guid()},
              {"mime", kind.mime},
              {"filename", fmt::format("{}-{}.{}", g.word(), g.below(1000), kind.extension)},
              {"body_size", body.size},
              {"body_seed", body.seed},
              {"body_kind", kind.kind == ResourceBody::Kind::text_like ? "text" : "random"},
              {"body_md5", hash}};
    if (kind.kind == ResourceBody::Kind::random_bytes)
        r.update({{"width", 640 + g.below(1280)}, {"height", 480 + g.below(960)}});
    if (const auto xml = recognition_xml(kind, body.seed)) r["recognition"] = *xml;
    return r;
}

// Writes one to five paragraphs, at times a list, to-dos or a web link, and puts the media
// elements last. The closing en-note tag must stay, since add_links_and_reminders inserts its
// links in front of it.
std::string content(Generator& g, const std::string& media_tags) {
    std::string body;
    for (std::size_t p = 0, n = 1 + g.below(5); p < n; ++p) body += "<div>" + g.sentence(4 + g.below(20)) + "</div>";
    if (g.chance(30)) {
        body += "<ul>";
        for (std::size_t i = 0, n = 2 + g.below(4); i < n; ++i) body += "<li>" + g.sentence(3) + "</li>";
        body += "</ul>";
    }
    if (g.chance(25))
        body += "<div><en-todo checked=\"true\"/>" + g.sentence(3) + "</div><div><en-todo/>" + g.sentence(2) + "</div>";
    if (g.chance(10)) body += "<div><a href=\"https://example.com/" + g.word() + "\">" + g.word() + "</a></div>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\">"
           "<en-note>" +
           body + media_tags + "</en-note>";
}

// index sets the number at the title's end and the creation time, one hour per step: index 24 is
// created 86,400,000 ms after first_time.
json note(Generator& g, int index, const std::string& notebook_guid, const json& tags, std::int32_t usn,
          int resource_percent = default_resource_percent) {
    std::string media_tags;
    json resources = json::array();
    // Resources come before the content because resource() fills media_tags, which content()
    // places in the ENML.
    if (g.chance(resource_percent))
        for (std::size_t i = 0, n = 1 + g.below(3); i < n; ++i) resources.push_back(resource(g, media_tags));
    json tag_guids = json::array();
    for (const json& t : tags)
        if (g.chance(20)) tag_guids.push_back(t.at("guid"));
    const std::int64_t created = first_time + index * one_hour_ms;
    json n = {{"guid", g.guid()},
              {"title", g.sentence(1 + g.below(4)) + " " + std::to_string(index)},
              {"notebookGuid", notebook_guid},
              {"content", content(g, media_tags)},
              {"created", created},
              {"updated", created + static_cast<std::int64_t>(g.below(1000)) * one_hour_ms},
              {"tagGuids", tag_guids},
              {"resources", resources},
              {"usn", usn}};
    if (g.chance(5)) n["active"] = false;
    if (g.chance(20)) n["sourceURL"] = "https://example.com/" + g.word();
    return n;
}

json notebooks(Generator& g, int note_count, std::int32_t& usn) {
    const std::vector<std::pair<const char*, const char*>> names = {
        {"Inbox", nullptr},    {"Work notes", "Work"}, {"Meetings", "Work"}, {"Recipes", "Home"},
        {"Travel", "Home"},    {"Reading", nullptr},   {"Projects", "Work"}, {"Garden", "Home"},
        {"Finances", nullptr}, {"Ideas", nullptr},     {"Health", "Home"},   {"Archive 2019", "Archive"}};
    // One notebook per 15 notes plus two, at most the 12 names: 100 notes give 6 + 2 = 8, and from
    // 150 notes on all 12 are used.
    const std::size_t count = std::clamp<std::size_t>(static_cast<std::size_t>(note_count / 15 + 2), 2, names.size());
    json list = json::array();
    for (std::size_t i = 0; i < count; ++i) {
        json nb = {{"guid", g.guid()}, {"name", names[i].first}, {"usn", ++usn}, {"default", i == 0}};
        if (names[i].second) nb["stack"] = names[i].second;
        list.push_back(nb);
    }
    return list;
}

json tags(Generator& g, std::int32_t& usn) {
    json list = json::array();
    for (const char* name : {"important", "todo", "family", "receipts", "later", "ideas"})
        list.push_back({{"guid", g.guid()}, {"name", name}, {"usn", ++usn}});
    return list;
}

// Numbers come from two counters: the link's record takes the next one of the account, while its
// contents count from 1 in a store of their own. With 10 notes the tag has 1, the notes 2 to 11
// and the notebook 12.
json linked_notebook(Generator& g, const char* name, const char* shard, int note_count, bool is_public,
                     std::int32_t& account_usn) {
    std::int32_t usn = 0;
    const std::string notebook_guid = g.guid();
    json shared_tags = json::array({{{"guid", g.guid()}, {"name", "shared"}, {"usn", ++usn}}});
    json notes = json::array();
    for (int i = 0; i < note_count; ++i) notes.push_back(note(g, i, notebook_guid, shared_tags, ++usn));
    json link = {{"guid", g.guid()},
                 {"shareName", name},
                 {"username", "sharing-friend"},
                 {"shard", shard},
                 {"usn", ++account_usn},
                 {"notebooks", json::array({{{"guid", notebook_guid}, {"name", name}, {"usn", ++usn}}})},
                 {"tags", shared_tags},
                 {"notes", notes}};
    if (is_public)
        link["uri"] = fmt::format("public-{}", g.below(100000));
    else
        link["sharedNotebookGlobalId"] = g.guid();
    return link;
}

json sync_item(int operation, std::int64_t updated, json instance) {
    return {{"operation", operation}, {"updated", updated}, {"instance", std::move(instance)}};
}

json entity(int instance_type, const std::string& id, int type, const std::string& parent_id, int parent_type) {
    return {{"type", instance_type},
            {"ref", {{"id", id}, {"type", type}}},
            {"parentEntity", {{"id", parent_id}, {"type", parent_type}}}};
}

// History of the tasks and reminders of some notes: creations, later edits
// and deletions, plus items of kinds a backup ignores, in time order.
class TaskHistory {
public:
    TaskHistory(Generator& g, std::int32_t owner) : g_(g), owner_(owner) {}

    void add_tasks_of(const std::string& note_guid) {
        for (std::size_t i = 0, n = 1 + g_.below(3); i < n; ++i) add_task(note_guid);
    }

    // Each of the three items differs from a real task change in one respect: the operation, the
    // instance type or the entity type.
    void add_noise() {
        items_.push_back(
            sync_item(op_notify, tick(), entity(instance_entity, g_.guid(), entity_task, g_.guid(), entity_note)));
        items_.push_back(
            sync_item(op_update, tick(), entity(instance_membership, g_.guid(), entity_task, g_.guid(), entity_note)));
        items_.push_back(
            sync_item(op_update, tick(), entity(instance_entity, g_.guid(), entity_notebook, g_.guid(), entity_note)));
    }

    // Moves the list out and leaves null behind, so it must be the last call.
    json take() { return std::move(items_); }

private:
    // Moves the clock on by 1,000 to 60,999 ms. The tasks share it, so items appended as soon as
    // they are timed are in time order.
    std::int64_t tick() { return time_ += 1000 + static_cast<std::int64_t>(g_.below(60'000)); }

    // Appends the task's creation and then, by chance, a reminder, a completion and a removal.
    // Each item holds the whole task as it then stood, not the difference; sync_item takes a copy,
    // so updating task afterwards leaves earlier items alone.
    void add_task(const std::string& note_guid) {
        const std::string id = g_.guid();
        const std::int64_t created = tick();
        json task = entity(instance_entity, id, entity_task, note_guid, entity_note);
        task.update({{"label", g_.sentence(2 + g_.below(4))},
                     {"noteLevelID", g_.guid()},
                     {"taskGroupNoteLevelID", g_.guid()},
                     {"status", "open"},
                     {"inNote", true},
                     {"flag", g_.chance(20)},
                     {"priority", g_.below(3)},
                     {"sortWeight", fmt::format("{}", static_cast<char>('A' + g_.below(26)))},
                     {"creator", owner_},
                     {"lastEditor", owner_},
                     {"ownerId", owner_},
                     {"created", created},
                     {"updated", created}});
        if (g_.chance(50))
            task.update(
                {{"dueDate", created + 86'400'000}, {"dueDateUIOption", "date_only"}, {"timeZone", "Europe/Berlin"}});
        if (g_.chance(15))
            task.update({{"assigneeEmail", "friend@example.com"},
                         {"assigneeUserID", owner_ + 1},
                         {"assignedByUserID", owner_}});
        items_.push_back(sync_item(op_create, created, task));
        // The reminder's creation has the task's own time, so it has to be appended before the
        // next tick or it would stand behind later items.
        if (g_.chance(40)) add_reminder(id, created);
        if (g_.chance(30)) {
            const std::int64_t when = tick();
            task.update({{"status", "completed"}, {"statusUpdated", when}, {"updated", when}, {"lastEditor", owner_}});
            items_.push_back(sync_item(op_update, when, task));
        }
        if (g_.chance(10)) items_.push_back(sync_item(g_.chance(50) ? op_delete : op_expunge, tick(), task));
    }

    void add_reminder(const std::string& task_id, std::int64_t created) {
        json reminder = entity(instance_entity, g_.guid(), entity_reminder, task_id, entity_task);
        reminder.update({{"noteLevelID", g_.guid()},
                         {"reminderDate", created + 3'600'000},
                         {"reminderDateUIOption", "date_time"},
                         {"timeZone", "Europe/Berlin"},
                         {"status", "active"},
                         {"ownerId", owner_},
                         {"created", created},
                         {"updated", created}});
        items_.push_back(sync_item(op_create, created, reminder));
        if (g_.chance(15)) items_.push_back(sync_item(op_delete, tick(), reminder));
    }

    Generator& g_;
    std::int32_t owner_;
    std::int64_t time_ = first_task_time;
    json items_ = json::array();
};

// The forms in which the service writes a link to a note, in an href or as
// plain text: {user} {shard} {guid} filled in.
struct LinkForm {
    bool plain_text;
    // Pattern for link_address, where {GUID} is the guid in capitals. It may leave out some of the
    // names, as fmt ignores unused arguments, but an unknown name makes fmt throw when the link is
    // built.
    const char* address;
};

const LinkForm link_forms[] = {
    {false, "evernote:///view/{user}/{shard}/{guid}/{guid}/"},
    {false, "https://www.evernote.com/shard/{shard}/nl/{user}/{guid}/"},
    {false, "https://www.evernote.com/l/{shard}/{guid}/"},
    {false, "https://app.yinxiang.com/shard/{shard}/nl/{user}/{GUID}"},
    {false, "https://app.yinxiang.com/l/{shard}/{guid}/?from=share#top"},
    {true, "https://www.evernote.com/l/{shard}/{guid}"},
    {true, "evernote:///view/{user}/{shard}/{guid}/{guid}/"},
};

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string link_address(const LinkForm& form, const std::string& guid, const std::string& shard, int user) {
    return fmt::format(fmt::runtime(form.address), fmt::arg("user", user), fmt::arg("shard", shard),
                       fmt::arg("guid", guid), fmt::arg("GUID", upper(guid)));
}

// Notes that link other notes in every form, across notebooks and into the
// first linked notebook, one to a note that is not in the account; and
// notes with a reminder of their own. From a generator of their own, so
// that the rest of the account stays as it was.
void add_links_and_reminders(json& account, std::uint64_t seed) {
    Generator g(seed * 7919 + 35);
    json& notes = account["notes"];
    // With a single note, the search below for a target other than the source would not end.
    if (notes.size() < 2) return;
    const int user = account["user"]["id"];
    const std::string shard = account["user"]["shard"];
    json& linked = account["linked_notebooks"][0];
    // At least 9 links, two more than the 7 forms, so each form is used even though the last link
    // is kept for the expunged note. 100 notes give max(9, 5) = 9, 400 give 20.
    const std::size_t count = std::max<std::size_t>(std::size(link_forms) + 2, notes.size() / 20);
    for (std::size_t j = 0; j < count; ++j) {
        json& source = notes[(j * 7 + 3) % notes.size()];
        const LinkForm& form = link_forms[j % std::size(link_forms)];
        // A link's text is its note's title, as the service's clients write it.
        const json* target = nullptr;
        std::string target_shard = shard;
        // With 9 links, 2 and 5 lead into the linked notebook; 8 would too, but as the last it
        // goes to the expunged note.
        if (j + 1 == count) {
            target = &account["expunged"]["notes"][0];  // outside any export
        } else if (j % 3 == 2 && !linked["notes"].empty()) {
            target = &linked["notes"][g.below(linked["notes"].size())];
            target_shard = linked["shard"];
        } else {
            // Starting at the source makes the loop draw at least once, and it draws again for as
            // long as it hits the source, so no note links itself here.
            target = &source;
            while (target == &source) target = &notes[g.below(notes.size())];
        }
        const std::string address = link_address(form, (*target)["guid"], target_shard, user);
        const std::string text = target->value("title", std::string("A note that is gone"));
        const std::string link = form.plain_text ? "<div>See also " + address + "</div>"
                                                 : "<div><a href=\"" + address + "\">" + text + "</a></div>";
        std::string content = source["content"];
        // Without the closing tag rfind would give npos and insert would throw std::out_of_range.
        // Hash and length are worked out when the fixture is loaded, so they cover the added link.
        content.insert(content.rfind("</en-note>"), link);
        source["content"] = content;
    }
    // Notes 5, 30, 55 and so on get a reminder two days after creation; those with an even index,
    // such as 30 and 80, are marked done a day later.
    for (std::size_t i = 5; i < notes.size(); i += 25) {
        json& n = notes[i];
        const std::int64_t created = n["created"];
        n["reminderOrder"] = created;
        n["reminderTime"] = created + 2 * 24 * one_hour_ms;
        if (i % 2 == 0) n["reminderDoneTime"] = created + 3 * 24 * one_hour_ms;
    }
}

json task_history(Generator& g, const json& notes, std::int32_t owner) {
    TaskHistory history(g, owner);
    for (const json& n : notes)
        if (g.chance(15)) history.add_tasks_of(n.at("guid"));
    history.add_noise();
    return history.take();
}

}  // namespace

// first_index changes titles and times but not the draws, so two batches with the same seed have
// the same guids, and batches for one account need different seeds.
json generate_notes(int count, std::uint64_t seed, const std::string& notebook_guid, int first_index) {
    Generator g(seed);
    json notes = json::array();
    for (int i = 0; i < count; ++i) notes.push_back(note(g, first_index + i, notebook_guid, json::array(), 0));
    return notes;
}

// The link's record gets usn 1 from a throwaway counter, which has nothing to do with any
// account's count.
json generate_linked_notebook(int note_count, std::uint64_t seed, const std::string& shard) {
    Generator g(seed);
    std::int32_t unused = 0;
    return linked_notebook(g, "Shared later", shard.c_str(), note_count, false, unused);
}

// The order of the statements sets the numbers. With 100 notes: notebooks 1 to 8, tags 9 to 14,
// notes 15 to 114, linked notebooks 115 and 116, expunged notes 117 and 118, expunged notebook
// 119.
json generate_account(int note_count, std::uint64_t seed, int resource_percent) {
    Generator g(seed);
    std::int32_t usn = 0;
    json account = {{"user", {{"id", 31}, {"username", "larkbox-user"}, {"name", "Larkbox User"}, {"shard", "s1"}}}};
    account["notebooks"] = notebooks(g, note_count, usn);
    account["tags"] = tags(g, usn);
    json notes = json::array();
    for (int i = 0; i < note_count; ++i) {
        const json& nb = account["notebooks"][g.below(account["notebooks"].size())];
        notes.push_back(note(g, i, nb.at("guid"), account["tags"], ++usn, resource_percent));
    }
    account["notes"] = notes;
    // The recipes notebook must stay first, as add_links_and_reminders links into entry 0. It has
    // a tenth of the account's notes within 2 to 50: 5 notes give 2, 1,000 give 50.
    account["linked_notebooks"] =
        json::array({linked_notebook(g, "Shared recipes", "s2", std::clamp(note_count / 10, 2, 50), false, usn),
                     linked_notebook(g, "Public reading list", "s3", 1, true, usn)});
    account["expunged"] = {
        {"notes", json::array({{{"guid", g.guid()}, {"usn", ++usn}}, {{"guid", g.guid()}, {"usn", ++usn}}})},
        {"notebooks", json::array({{{"guid", g.guid()}, {"usn", ++usn}}})}};
    account["passwords"] = json::array({{{"username", "larkbox-user"}, {"password", "fake-password"}},
                                        {{"username", "larkbox-user@example.com"},
                                         {"password", "fake-password"},
                                         {"two_factor", {{"code", "123456"}, {"hint", "a phone ending in 42"}}}}});
    account["sync_items"] = task_history(g, account["notes"], account["user"]["id"]);
    // Has to run once notes, linked_notebooks and expunged are in place, since it reads all three.
    add_links_and_reminders(account, seed);
    return account;
}

}  // namespace larkbox::fake
