/*
 * Applies a JSON list of edits to an account as one unit: either the whole list takes effect or
 * the account stays as it was. apply_edits() works on a copy, builds one Edit per entry, and
 * replaces the account and rebuilds its lookups once the last edit has succeeded. An Edit picks
 * the store it works on, then dispatches on "kind" and "action". Changes to notes, notebooks, tags
 * and linked notebooks take numbers from next_usn(), whereas tasks and reminders are appended to a
 * history ordered by time. Since the lookups are stale between edits, the code here searches the
 * lists directly.
 */
#include "fake-service/account_edits.h"

#include <algorithm>
#include <stdexcept>

#include "fake-service/account_generator.h"
#include "fake-service/account_json.h"
#include "fake-service/digest.h"
#include "fake-service/sync_items.h"
#include "fake-service/tokens.h"

namespace larkbox::fake {

namespace {

using nlohmann::json;

// Never returns, which is why functions such as apply() can end in a call to it without a return
// value.
[[noreturn]] void refuse(const std::string& why, const json& edit) {
    throw std::invalid_argument(why + ": " + edit.dump());
}

// The groups take 8, 4, 4, 4 and 12 characters, 32 hex digits in all.
std::string new_guid() {
    const std::string hex = random_hex(16);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20, 12);
}

// Takes a number and records it in the same step, so repeated calls keep rising without a
// reindex(). With a highest number of 40 the first call gives 41 and the second 42. Call it only
// for a change that will carry the number.
std::int32_t next_usn(NoteStoreData& store) { return store.last_edit_usn = store.update_count() + 1; }

template <typename T, typename Guid>
auto find_by_guid(std::vector<T>& list, const std::string& guid, Guid guid_of) {
    // Gives end() when nothing matches; the iterator is invalid once the list grows or shrinks.
    return std::find_if(list.begin(), list.end(), [&](const T& item) { return guid_of(item) == guid; });
}

// One edit against the account, with the store it names.
class Edit {
public:
    // Works on the account's own store unless the edit names a linked notebook.
    Edit(Account& account, const json& edit, const std::string& service_url)
        : account_(account), edit_(edit), service_url_(service_url), store_(&account.own) {
        // Only a string selects a store. When a linked notebook is added, the same key may hold an
        // object, the new notebook itself, and that must not be taken for a guid.
        if (edit.contains("linked_notebook") && edit.at("linked_notebook").is_string()) {
            SharedStore* shared = account.find_shared(edit.at("linked_notebook").get<std::string>());
            if (!shared) refuse("no such linked notebook", edit);
            store_ = &shared->data;
        }
    }

    json apply() {
        const std::string action = edit_.value("action", "");
        const std::string kind = edit_.value("kind", "");
        if (kind == "note") return note(action);
        if (kind == "notebook") return notebook(action);
        if (kind == "tag") return tag(action);
        if (kind == "linked_notebook") return linked_notebook(action);
        if (kind == "task" || kind == "reminder") return task_or_reminder(kind, action);
        refuse("unknown kind", edit_);
    }

private:
    std::string guid() const {
        if (!edit_.contains("guid")) refuse("edit without \"guid\"", edit_);
        return edit_.at("guid").get<std::string>();
    }
    // Returns a reference into the edit, so callers can iterate over it without a copy.
    const json& set() const {
        if (!edit_.contains("set") || !edit_.at("set").is_object()) refuse("change without a \"set\" object", edit_);
        return edit_.at("set");
    }
    json result(const std::string& guid, std::int32_t usn) const {
        return {{"kind", edit_.value("kind", "")}, {"guid", guid}, {"usn", usn}};
    }

    // The reference leads into the notes vector: adding or erasing a note invalidates it.
    StoredNote& stored_note(const std::string& guid) {
        auto it = find_by_guid(store_->notes, guid, [](const StoredNote& n) { return n.note.guid; });
        if (it == store_->notes.end()) refuse("no such note", edit_);
        return *it;
    }
    bool has_notebook(const std::string& guid) const {
        return std::any_of(store_->notebooks.begin(), store_->notebooks.end(),
                           [&](const edam::Notebook& n) { return n.guid == guid; });
    }
    // Prefers the notebook flagged as default and falls back on the first in the list. With no
    // notebook at all the edit is refused, because a note needs one to live in.
    std::string default_notebook() const {
        const auto it = std::find_if(store_->notebooks.begin(), store_->notebooks.end(),
                                     [](const edam::Notebook& n) { return n.defaultNotebook; });
        if (it != store_->notebooks.end()) return it->guid;
        if (store_->notebooks.empty()) refuse("the store has no notebook to add notes to", edit_);
        return store_->notebooks.front().guid;
    }

    // Fills in what the fixture leaves out, then turns it into a stored note. A "notebookGuid"
    // inside the fixture wins over one on the edit, which wins over the default notebook.
    json add_note(json fixture) {
        if (!fixture.contains("guid")) fixture["guid"] = new_guid();
        if (!fixture.contains("notebookGuid"))
            fixture["notebookGuid"] = edit_.value("notebookGuid", default_notebook());
        if (!has_notebook(fixture.at("notebookGuid"))) refuse("no such notebook", edit_);
        if (find_by_guid(store_->notes, fixture.at("guid").get<std::string>(),
                         [](const StoredNote& n) { return n.note.guid; }) != store_->notes.end())
            refuse("a note with this guid exists", edit_);
        if (!fixture.contains("created")) fixture["created"] = now_ms();
        // Written into the fixture so that note_record() receives the number along with the other
        // fields, and read back from there for the result.
        fixture["usn"] = next_usn(*store_);
        store_->notes.push_back(note_record(fixture));
        return result(fixture.at("guid"), fixture.at("usn"));
    }

    // Marks a note as changed. It takes one number for the whole note and gives its resources the
    // same one, so a note with three resources moves the count by one and not by four.
    void touch(StoredNote& stored) {
        stored.note.__set_updated(now_ms());
        stored.note.__set_updateSequenceNum(next_usn(*store_));
        for (edam::Resource& r : stored.note.resources) r.__set_updateSequenceNum(stored.note.updateSequenceNum);
    }

    void set_active(StoredNote& stored, bool active) {
        stored.note.__set_active(active);
        if (active) {
            // Clearing the __isset flag makes Thrift leave the optional field out; a zero alone
            // would still be sent as a deletion time.
            stored.note.__isset.deleted = false;
            stored.note.deleted = 0;
        } else {
            stored.note.__set_deleted(now_ms());
        }
    }

    // Applies the members of "set" one after another. A refusal halfway leaves earlier members
    // changed, which does no harm because apply_edits() then drops its copy of the account.
    void change_note(StoredNote& stored, const json& changes) {
        edam::Note& note = stored.note;
        for (const auto& [key, value] : changes.items()) {
            if (key == "title")
                note.__set_title(value.get<std::string>());
            else if (key == "content") {
                // Hash and length are derived from the content and must change with it. The length
                // is in bytes, so a two-byte UTF-8 letter counts as two.
                note.__set_content(value.get<std::string>());
                note.__set_contentHash(md5(note.content));
                note.__set_contentLength(static_cast<std::int32_t>(note.content.size()));
            } else if (key == "notebookGuid") {
                if (!has_notebook(value.get<std::string>())) refuse("no such notebook", edit_);
                note.__set_notebookGuid(value.get<std::string>());
            } else if (key == "tagGuids")
                note.__set_tagGuids(value.get<std::vector<std::string>>());
            else if (key == "active")
                set_active(stored, value.get<bool>());
            else
                refuse("a note has no changeable \"" + key + "\"", edit_);
        }
        // Called once after the loop, so a change of title and content together uses a single
        // number.
        touch(stored);
    }

    json expunge_note(const std::string& guid) {
        // Called only for its refusal when the note does not exist; the reference is not used.
        stored_note(guid);
        // Taken while the note still counts: the account's highest note
        // would otherwise hand its own number out again.
        const std::int32_t usn = next_usn(*store_);
        std::erase_if(store_->notes, [&](const StoredNote& n) { return n.note.guid == guid; });
        store_->expunged.push_back({ExpungedKind::note, guid, usn});
        return {{"kind", "note"}, {"guid", guid}, {"usn", usn}};
    }

    json note(const std::string& action) {
        // Adds many generated notes with one edit. The result is then an array with an entry for
        // each note, which apply_edits() merges into its flat list.
        if (action == "add" && edit_.contains("count")) {
            const json notes =
                generate_notes(edit_.at("count").get<int>(), edit_.value("seed", std::uint64_t{1}),
                               edit_.value("notebookGuid", default_notebook()), static_cast<int>(store_->notes.size()));
            json results = json::array();
            for (json n : notes) {
                n.erase("guid");  // a fresh guid, so that the same seed twice adds twice
                results.push_back(add_note(std::move(n)));
            }
            return results;
        }
        if (action == "add") return add_note(edit_.value("note", json::object()));
        if (action == "expunge") return expunge_note(guid());
        // "add" and "expunge" have returned by now; the remaining actions need an existing note,
        // so a wrong guid is refused before an unknown action is.
        StoredNote& stored = stored_note(guid());
        // Trashing is a change of "active" alone: it goes through change_note() and so sets the
        // deletion time and takes a number like any other change.
        if (action == "change")
            change_note(stored, set());
        else if (action == "trash")
            change_note(stored, {{"active", false}});
        else
            refuse("unknown action for a note", edit_);
        return result(stored.note.guid, stored.note.updateSequenceNum);
    }

    edam::Notebook& stored_notebook(const std::string& guid) {
        auto it = find_by_guid(store_->notebooks, guid, [](const edam::Notebook& n) { return n.guid; });
        if (it == store_->notebooks.end()) refuse("no such notebook", edit_);
        return *it;
    }

    json notebook(const std::string& action) {
        if (action == "add") {
            json fixture = edit_.value("notebook", json::object());
            if (!fixture.contains("guid")) fixture["guid"] = new_guid();
            if (has_notebook(fixture.at("guid"))) refuse("a notebook with this guid exists", edit_);
            // Taken after the check for a duplicate guid, and put into the fixture so that the
            // record and the result carry the same number.
            fixture["usn"] = next_usn(*store_);
            store_->notebooks.push_back(notebook_record(fixture));
            return result(fixture.at("guid"), fixture.at("usn"));
        }
        const std::string id = guid();
        if (action == "expunge") {
            stored_notebook(id);
            // Iterates over a copy, because expunge_note() erases from the real list and uses the
            // guid it is handed until after that erasure.
            for (const StoredNote& n : std::vector<StoredNote>(store_->notes))
                if (n.note.notebookGuid == id) expunge_note(n.note.guid);
            // The notebook gets its number after its notes. With a count of 50 and three notes
            // inside, the notes are expunged as 51, 52 and 53 and the notebook as 54; only the
            // notebook appears in the result.
            const std::int32_t usn = next_usn(*store_);
            std::erase_if(store_->notebooks, [&](const edam::Notebook& n) { return n.guid == id; });
            store_->expunged.push_back({ExpungedKind::notebook, id, usn});
            return result(id, store_->expunged.back().usn);
        }
        if (action != "change") refuse("unknown action for a notebook", edit_);
        edam::Notebook& notebook = stored_notebook(id);
        for (const auto& [key, value] : set().items()) {
            if (key == "name")
                notebook.__set_name(value.get<std::string>());
            else if (key == "stack" && value.is_null()) {
                notebook.__isset.stack = false;
                notebook.stack.clear();
            } else if (key == "stack")
                notebook.__set_stack(value.get<std::string>());
            else
                refuse("a notebook has no changeable \"" + key + "\"", edit_);
        }
        notebook.__set_serviceUpdated(now_ms());
        notebook.__set_updateSequenceNum(next_usn(*store_));
        return result(id, notebook.updateSequenceNum);
    }

    json tag(const std::string& action) {
        if (action == "add") {
            json fixture = edit_.value("tag", json::object());
            if (!fixture.contains("guid")) fixture["guid"] = new_guid();
            fixture["usn"] = next_usn(*store_);
            store_->tags.push_back(tag_record(fixture));
            return result(fixture.at("guid"), fixture.at("usn"));
        }
        // A copy of the guid, still valid after the tag itself has been erased.
        const std::string id = guid();
        auto it = find_by_guid(store_->tags, id, [](const edam::Tag& t) { return t.guid; });
        if (it == store_->tags.end()) refuse("no such tag", edit_);
        if (action == "expunge") {
            const std::int32_t usn = next_usn(*store_);
            store_->tags.erase(it);
            // Notes that carried the tag lose it and count as changed; notes without it keep their
            // number, so a sync does not fetch them again.
            for (StoredNote& n : store_->notes) {
                if (std::find(n.note.tagGuids.begin(), n.note.tagGuids.end(), id) == n.note.tagGuids.end()) continue;
                std::erase(n.note.tagGuids, id);
                touch(n);
            }
            // Numbered after the notes touched above. With a count of 40 and two tagged notes, 41
            // is taken first, the notes get 42 and 43, and the entry gets 44.
            store_->expunged.push_back({ExpungedKind::tag, id, std::max(usn, next_usn(*store_))});
            return result(id, store_->expunged.back().usn);
        }
        if (action != "change") refuse("unknown action for a tag", edit_);
        for (const auto& [key, value] : set().items()) {
            if (key == "name")
                it->__set_name(value.get<std::string>());
            else if (key == "parentGuid")
                it->__set_parentGuid(value.get<std::string>());
            else
                refuse("a tag has no changeable \"" + key + "\"", edit_);
        }
        it->__set_updateSequenceNum(next_usn(*store_));
        return result(id, it->updateSequenceNum);
    }

    json linked_notebook(const std::string& action) {
        // The link to a shared notebook is an object of the account's own store, so its numbers
        // come from there and not from the store the link leads to.
        NoteStoreData& own = account_.own;
        if (action == "add") {
            // With "count" the notebook is generated from a seed; otherwise the edit brings it as
            // an object.
            json fixture = edit_.contains("count") ? generate_linked_notebook(edit_.at("count").get<int>(),
                                                                              edit_.value("seed", std::uint64_t{1}),
                                                                              edit_.value("shard", "s4"))
                                                   : edit_.value("linked_notebook", json::object());
            if (account_.find_shared(fixture.value("guid", "")))
                refuse("a linked notebook with this guid exists", edit_);
            fixture["usn"] = next_usn(own);
            SharedStore shared = shared_from_json(fixture, service_url_);
            // Copied before the move below, which would leave the link empty. From here on the
            // link exists in both lists, and the other actions have to keep the two in step.
            own.linked_notebooks.push_back(shared.link);
            account_.shared.push_back(std::move(shared));
            return result(fixture.at("guid"), fixture.at("usn"));
        }
        const std::string id = guid();
        SharedStore* shared = account_.find_shared(id);
        if (!shared) refuse("no such linked notebook", edit_);
        if (action == "expunge") {
            const std::int32_t usn = next_usn(own);
            // Removes the store with all its notes. They get no expunged entries of their own: the
            // single entry for the linked notebook, in the own store, stands for them.
            std::erase_if(account_.shared, [&](const SharedStore& s) { return s.link.guid == id; });
            std::erase_if(own.linked_notebooks, [&](const edam::LinkedNotebook& l) { return l.guid == id; });
            own.expunged.push_back({ExpungedKind::linked_notebook, id, usn});
            return result(id, own.expunged.back().usn);
        }
        if (action != "change") refuse("unknown action for a linked notebook", edit_);
        edam::LinkedNotebook& link = shared->link;
        for (const auto& [key, value] : set().items()) {
            if (key == "shareName")
                link.__set_shareName(value.get<std::string>());
            else if (key == "stack" && value.is_null()) {
                link.__isset.stack = false;
                link.stack.clear();
            } else if (key == "stack")
                link.__set_stack(value.get<std::string>());
            else
                refuse("a linked notebook has no changeable \"" + key + "\"", edit_);
        }
        // Set before the link is copied over its twin in the own store's list, so that both carry
        // the new number. The lookup there relies on each shared store having an entry in that
        // list.
        link.__set_updateSequenceNum(next_usn(own));
        *find_by_guid(own.linked_notebooks, id, [](const edam::LinkedNotebook& l) { return l.guid; }) = link;
        return result(id, link.updateSequenceNum);
    }

    // Appends an item to the history and never alters an earlier one. No sequence number is taken,
    // so these edits leave the update count as it is.
    json task_or_reminder(const std::string& kind, const std::string& action) {
        const bool is_task = kind == "task";
        // The state that the history adds up to, looked up by id below. "change", "delete" and
        // "expunge" need the id to be in it.
        const json current = current_tasks(account_.sync_items).at(is_task ? "tasks" : "reminders");
        // "updated" pins the item's time, e.g. several items of one moment.
        const std::int64_t when = edit_.contains("updated") ? edit_.at("updated").get<std::int64_t>()
                                                            : next_item_time(account_.sync_items, now_ms());
        json instance;
        int operation = 0;
        if (action == "add") {
            // The members come under the kind's own name, so a task is given as "task" and a
            // reminder as "reminder".
            json members = edit_.value(kind, json::object());
            const char* parent_key = is_task ? "note" : "task";
            if (!members.contains(parent_key)) refuse(kind + " without \"" + parent_key + "\"", edit_);
            const std::string id = members.contains("id") ? members.at("id").get<std::string>() : new_guid();
            instance = {
                {"type", sync_code::instance_entity},
                {"ref", {{"id", id}, {"type", is_task ? sync_code::entity_task : sync_code::entity_reminder}}},
                {"parentEntity",
                 {{"id", members.at(parent_key)}, {"type", is_task ? sync_code::entity_note : sync_code::entity_task}}},
                {"created", when}};
            // The id and the parent have already gone into "ref" and "parentEntity"; left in, they
            // would be merged as stray members of the instance.
            members.erase("id");
            members.erase(parent_key);
            instance.update(members);
            operation = sync_code::op_create;
        } else {
            const std::string id = edit_.value("id", "");
            if (!current.contains(id)) refuse("no such " + kind, edit_);
            // Starts from the current instance, so a deletion still carries the item's members and
            // a change keeps those it does not name.
            instance = current.at(id);
            if (action == "change") {
                // Merges at the top level only: a nested object in "set" replaces the old one as a
                // whole.
                instance.update(set());
                operation = sync_code::op_update;
            } else if (action == "delete" || action == "expunge") {
                operation = action == "delete" ? sync_code::op_delete : sync_code::op_expunge;
            } else {
                refuse("unknown action for a " + kind, edit_);
            }
        }
        // Set after the merge, so an "updated" inside "set" cannot make the instance differ from
        // its item.
        instance["updated"] = when;
        account_.sync_items.push_back({{"operation", operation}, {"updated", when}, {"instance", instance}});
        return {{"kind", kind}, {"id", instance.at("ref").at("id")}, {"updated", when}};
    }

    // The account, the edit and the url are held by reference, so an Edit must not outlive them.
    Account& account_;
    const json& edit_;
    const std::string& service_url_;
    // Leads into the account, perhaps into its `shared` vector, so it must not be used after a
    // shared store has been added or removed.
    NoteStoreData* store_;
};

}  // namespace

json apply_edits(Account& account, const json& edits, const std::string& service_url) {
    // The edits run on this copy, so an exception from any of them leaves the caller's account
    // untouched.
    Account changed = account;
    json results = json::array();
    try {
        // A single edit need not be wrapped in an array. Later edits see the effect of earlier
        // ones, so a note can be added to a notebook created one entry before.
        for (const json& edit : edits.is_array() ? edits : json::array({edits})) {
            if (!edit.is_object()) refuse("an edit must be a JSON object", edit);
            json outcome = Edit(changed, edit, service_url).apply();
            if (outcome.is_array())
                results.insert(results.end(), outcome.begin(), outcome.end());
            else
                results.push_back(std::move(outcome));
        }
    } catch (const json::exception& e) {
        // Wrong types and missing members surface as JSON exceptions; turning them into the type
        // that refuse() throws leaves callers one kind of error to handle for a bad edit.
        throw std::invalid_argument(std::string("edit not understood: ") + e.what());
    }
    account = std::move(changed);
    // The lists have changed, so the lookups must be rebuilt before a request reads them, for the
    // own store and for each shared one.
    account.own.reindex();
    for (SharedStore& shared : account.shared) shared.data.reindex();
    // The count is that of the own store, even when the edits went to a linked notebook.
    return {{"updateCount", account.own.update_count()}, {"results", results}};
}

}  // namespace larkbox::fake
