#include "fake-service/hostile_account.h"

#include <fmt/format.h>

#include "fake-service/account.h"
#include "fake-service/account_generator.h"
#include "fake-service/digest.h"

namespace larkbox::fake {

namespace {

using nlohmann::json;
using namespace std::string_literals;

// Base for note times, fixed rather than read from the clock so that runs give equal fixtures. The
// note at position 3 is created at 1700000003000 and updated at 1700000006000, so an update never
// precedes its creation.
constexpr std::int64_t hostile_time = 1700000000000;

// Names a file system or a markup writer must not take at face value.
std::vector<std::string> hostile_names() {
    // Only 100 characters but 300 bytes: a length check that counts characters lets it pass where
    // a limit of 255 bytes does not.
    std::string long_utf8;
    for (int i = 0; i < 100; ++i) long_utf8 += "日";  // 300 bytes
    // Each name is used four times: for a notebook, a tag, a note title and an attachment. The s
    // suffix on the NUL entry keeps the bytes after the NUL, which construction from a plain
    // literal would drop. Order matters too, since stacks are chosen by position and the last two
    // names become the tags that form a parent cycle.
    return {"a/b/c",
            "..\\..\\windows\\system32",
            "..",
            ".",
            "../../../../outside",
            "/absolute/path",
            "nul\0inside"s,
            "ctrl\x01\x02\x1b[31mred\x7f",
            "tab\tnew\nline\rcr",
            long_utf8,
            std::string(300, 'x'),
            "Case twin",
            "case twin",
            "CASE TWIN",
            "",
            " .leading dot and space. ",
            "CON",
            "trailing dot.",
            "~",
            "-rf",
            "$(touch pwned)",
            "%2e%2e%2f",
            "<b>&amp;\"quoted\"</b>",
            "invalid \xff\xfe utf8",
            "lone \xed\xa0\x80 surrogate and overlong \xc0\xaf"};
}

// The body goes in unescaped, so callers can pass broken markup. A non-empty doctype replaces the
// standard one instead of being added to it.
std::string enml(const std::string& body, const std::string& doctype = {}) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" +
           (doctype.empty() ? "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\">"s : doctype) +
           "<en-note>" + body + "</en-note>";
}

// With closed false the end tags are left out: nested("b", 2, false) gives "<b><b>deep". At depth
// 100000 a closed div comes to 1,100,004 bytes, so the difficulty is the depth and not the size.
std::string nested(const std::string& tag, int depth, bool closed) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<" + tag + ">";
    text += "deep";
    if (closed)
        for (int i = 0; i < depth; ++i) text += "</" + tag + ">";
    return text;
}

// Internal entities that grow tenfold per level: expanding them all would
// take gigabytes.
std::string entity_bomb() {
    std::string doctype = "<!DOCTYPE en-note [<!ENTITY e0 \"laugh\">";
    // Level 1 holds ten references to e0, level 2 ten to e1, and so on. One &e8; therefore stands
    // for 100,000,000 copies of a five-letter word, from a doctype of well under a kilobyte.
    for (int level = 1; level <= 8; ++level) {
        doctype += fmt::format("<!ENTITY e{} \"", level);
        for (int i = 0; i < 10; ++i) doctype += fmt::format("&e{};", level - 1);
        doctype += "\">";
    }
    return doctype + "]>";
}

// Pairs of note title and content. Only "entities" brings its own doctype, because its body refers
// to e8, which entity_bomb defines. The last two entries bypass enml, so they have neither an XML
// declaration nor a doctype.
std::vector<std::pair<std::string, std::string>> hostile_contents() {
    return {
        {"script", enml("<div>before</div><script>document.title='pwned'</script><div onclick=\"alert(1)\">click</div>"
                        "<a href=\"javascript:alert(1)\">link</a><iframe src=\"https://evil.example/\"></iframe>"
                        "<img src=\"file:///etc/passwd\"/><style>body{display:none}</style>")},
        {"cdata end", enml("<div>a ]]> b ]]]]><![CDATA[ c</div><div><![CDATA[ inner ]]></div>")},
        {"comments", enml("<!-- <script>alert(1)</script> --><div>shown</div><!-- --!><script>alert(2)</script> -->"
                          "<!--><img src=\"x\" onerror=\"alert(3)\"/>--><!-- unterminated <b>")},
        {"entities", enml("<div>&e8; &lt;script&gt;alert(1)&lt;/script&gt; &amp;lt;b&amp;gt; &#0; &#x110000; "
                          "&#xD800; &#65;&#x42; &nosuch; &amp &lt &#99999999999999999999;</div>",
                          entity_bomb())},
        {"deep", enml(nested("div", 100000, true))},
        {"deep unclosed", enml(nested("b", 100000, false))},
        {"invalid utf8", enml("<div>\xff\xfe bad \xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80</div>")},
        {"media tricks", enml("<en-media type=\"image/png\" hash=\"../../../etc/passwd\"/>"
                              "<en-media type=\"text/html\" hash=\"\"/><en-media/>")},
        {"not xml", "<en-note><div>unclosed <b>bold</div><</en-note"},
        {"empty", ""},
    };
}

class Builder {
public:
    // Finds the highest sequence number in the base account, expunged items included, so that
    // added records continue above it: after a highest of 57 the next is 58. A list that is absent
    // becomes null through operator[] and iterates as empty.
    explicit Builder(json base) : account_(std::move(base)) {
        for (const char* list : {"notebooks", "tags", "notes"})
            for (const json& item : account_[list]) usn_ = std::max<std::int32_t>(usn_, item.value("usn", 0));
        for (const json& item : account_["linked_notebooks"]) usn_ = std::max<std::int32_t>(usn_, item.value("usn", 0));
        for (const auto& [kind, list] : account_["expunged"].items())
            for (const json& item : list) usn_ = std::max<std::int32_t>(usn_, item.value("usn", 0));
    }

    // Counts up instead of drawing at random, so equal calls in equal order give equal guids.
    // Serial 26 ends in 00000000001a. The second group stays 0000, which keeps these apart from
    // the unknown tag's guid.
    std::string guid() { return fmt::format("0000beef-0000-4000-a000-{:012x}", serial_++); }

    // Needs at least two names, since the closing step links the last two tags.
    void add_notebooks_and_tags(const std::vector<std::string>& names) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            json nb = {{"guid", guid()}, {"name", names[i]}, {"usn", ++usn_}};
            // Every second notebook gets a stack, named after the entry three places on and
            // wrapping at the end: of 25 names, notebook 22 takes name 0 and notebook 24 takes
            // name 2.
            if (i % 2 == 0) nb["stack"] = names[(i + 3) % names.size()];
            account_["notebooks"].push_back(nb);
            notebooks_.push_back(nb["guid"]);
            json tag = {{"guid", guid()}, {"name", names[i]}, {"usn", ++usn_}};
            account_["tags"].push_back(tag);
            tags_.push_back(tag["guid"]);
        }
        // Two tags each other's parent.
        account_["tags"][account_["tags"].size() - 1]["parentGuid"] = tags_[tags_.size() - 2];
        // Counting from the end makes both lists agree, although tags_ lacks the tags of the base
        // account.
        account_["tags"][account_["tags"].size() - 2]["parentGuid"] = tags_[tags_.size() - 1];
    }

    // Returns a reference into the notes array, so that the caller can attach more fields. The
    // next add_note may reallocate the array, so use the reference before then. Position picks the
    // links by remainder: with 25 tags, position 24 gets tags 24 and 0.
    json& add_note(const std::string& title, const std::string& content, std::size_t at, const std::string& id = {}) {
        json n = {{"guid", id.empty() ? guid() : id},
                  {"title", title},
                  {"notebookGuid", notebooks_[at % notebooks_.size()]},
                  {"content", content},
                  {"created", hostile_time + static_cast<std::int64_t>(at) * 1000},
                  {"updated", hostile_time + static_cast<std::int64_t>(at) * 2000},
                  {"tagGuids", json::array({tags_[at % tags_.size()], tags_[(at + 1) % tags_.size()]})},
                  {"usn", ++usn_}};
        account_["notes"].push_back(n);
        return account_["notes"].back();
    }

    void add_linked_notebook(const std::string& id, int note_count) {
        // A shared notebook numbers its contents separately from the account. With 30 notes these
        // take 1 to 30 and the notebook itself 31, so a reader going by number meets the notes
        // before their notebook.
        std::int32_t usn = 0;
        const std::string notebook_guid = guid();
        json notes = json::array();
        for (int i = 0; i < note_count; ++i)
            notes.push_back({{"guid", guid()},
                             {"title", fmt::format("Shared ../{} \\ {}", i, i)},
                             {"notebookGuid", notebook_guid},
                             {"usn", ++usn}});
        account_["linked_notebooks"].push_back(
            {{"guid", id},
             {"shareName", "../vanishing/share"},
             {"username", "sharing-friend"},
             {"shard", "s4"},
             {"usn", ++usn_},
             {"stack", "../../stack"},
             {"sharedNotebookGlobalId", guid()},
             {"notebooks", json::array({{{"guid", notebook_guid}, {"name", "../vanishing"}, {"usn", ++usn}}})},
             {"notes", notes}});
    }

    json take() { return std::move(account_); }

private:
    json account_;
    // Last number handed out, hence incremented before use.
    std::int32_t usn_ = 0;
    unsigned long long serial_ = 0;
    // Guids of the notebooks added here, not those of the base account.
    std::vector<std::string> notebooks_;
    std::vector<std::string> tags_;
};

json named_resource(Builder& b, const std::string& filename, std::string body, const std::string& mime) {
    return {{"guid", b.guid()}, {"mime", mime}, {"filename", filename}, {"body_text", std::move(body)}};
}

// Hashes body_text and ignores any body_md5 on the resource, so the tag for "wrong hash.txt"
// carries the digest of its real body.
std::string media(const json& resource) {
    return fmt::format("<en-media type=\"{}\" hash=\"{}\"/>", resource.at("mime").get<std::string>(),
                       to_hex(md5(resource.at("body_text").get<std::string>())));
}

// Returns seven resources but appends only five tags to media_tags. The one without a body and the
// second twin get none; the twins share bytes and type, so their tags would be identical.
json odd_resources(Builder& b, std::string& media_tags) {
    json no_body = named_resource(b, "no body.bin", "never sent", "application/octet-stream");
    no_body["no_body"] = true;
    json wrong_hash = named_resource(b, "wrong hash.txt", "the body", "text/plain");
    wrong_hash["body_md5"] = to_hex(md5("another body"));
    json empty = named_resource(b, "", "", "text/plain");
    json twin_a = named_resource(b, "twin", "same bytes", "text/plain");
    json twin_b = named_resource(b, "TWIN", "same bytes", "text/plain");
    json escaping = named_resource(b, "../../../../evil.sh", "#!/bin/sh\necho pwned\n", "../../x-evil/../../sh");
    json html = named_resource(b, "page.html", "<script>alert(1)</script>", "text/html");
    for (const json* r : {&wrong_hash, &empty, &twin_a, &escaping, &html}) media_tags += media(*r);
    return json::array({no_body, wrong_hash, empty, twin_a, twin_b, escaping, html});
}

}  // namespace

json generate_hostile_account(std::size_t large_resource_mb) {
    Builder b(generate_account(4, 23, 0));
    const std::vector<std::string> names = hostile_names();
    b.add_notebooks_and_tags(names);
    std::size_t at = 0;
    for (const std::string& name : names) {
        json& n = b.add_note(name, enml("<div>" + fmt::format("note {}", at) + "</div>"), at);
        n["resources"] = json::array({named_resource(b, name, "attachment named " + std::to_string(at), "text/plain")});
        ++at;
    }
    for (const auto& [title, content] : hostile_contents()) b.add_note(title, content, at++);
    std::string media_tags;
    json odd = odd_resources(b, media_tags);
    b.add_note("odd resources", enml(media_tags), at++)["resources"] = odd;
    // The service never names a tag it does not hold; a backup skips such a note.
    b.add_note("unknown tag", enml("<div>tagged</div>"), at++, HostileGuids::unknown_tag_note)["tagGuids"].push_back(
        "0000beef-ffff-4000-a000-000000000000");
    b.add_note("reply cut short", enml("<div>cut</div>"), at++, HostileGuids::cut_short_note);
    b.add_note("stalled reply", enml("<div>stalled</div>"), at++, HostileGuids::stalled_note);
    if (large_resource_mb > 0) {
        ResourceBody body{ResourceBody::Kind::random_bytes, {}, 150, large_resource_mb << 20};
        const std::string hash = to_hex(md5(body.materialize()));
        json large = {{"guid", b.guid()},        {"mime", "application/octet-stream"},
                      {"filename", "large.bin"}, {"body_size", body.size},
                      {"body_seed", body.seed},  {"body_kind", "random"},
                      {"body_md5", hash}};
        b.add_note("large resource",
                   enml(fmt::format("<en-media type=\"application/octet-stream\" hash=\"{}\"/>", hash)), at++,
                   HostileGuids::large_note)["resources"] = json::array({large});
    }
    b.add_linked_notebook(HostileGuids::vanishing_linked_notebook, 30);
    return b.take();
}

}  // namespace larkbox::fake
