/*
 * Builds EDAM notes, notebooks and byte strings for tests, with the same values on each call for
 * the same arguments. rich_note starts from sample_note and adds nested structures and values at
 * the edges of what an encoding must carry, with resource bodies from incompressible_bytes.
 */
#include "support/note_samples.h"

namespace larkbox::test {

using namespace evernote::edam;

// A xorshift generator, keeping the low byte of each state. The + 1 turns seed 0 into state 1,
// since a zero state would stay zero. From state 1 the three steps give 8193, 8193 and 270369, so
// the first byte is 0x21.
std::string incompressible_bytes(size_t size, std::uint32_t seed) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state & 0xFF);
    }
    return bytes;
}

Note sample_note(const std::string& guid, const std::string& title, const std::string& notebook_guid, bool active) {
    Note note;
    note.__set_guid(guid);
    note.__set_title(title);
    note.__set_notebookGuid(notebook_guid);
    note.__set_active(active);
    note.__set_content("<en-note>" + title + "</en-note>");
    return note;
}

Notebook sample_notebook(const std::string& guid, const std::string& name, const std::string& stack) {
    Notebook notebook;
    notebook.__set_guid(guid);
    notebook.__set_name(name);
    // An empty stack leaves the optional field unset, which is not the same as set to an empty
    // string.
    if (!stack.empty()) notebook.__set_stack(stack);
    return notebook;
}

Note rich_note() {
    Note note = sample_note("note-rich", "Caf\xc3\xa9 \xf0\x9f\x98\x80 notes", "nb-1");
    // The length is given because the first byte is zero: without it the string would end up
    // empty.
    note.__set_contentHash(std::string("\x00\xff\x10", 3));
    note.__set_created(-5);
    note.__set_updated(std::int64_t{1} << 42);
    note.__set_updateSequenceNum(70000);
    note.__set_tagGuids({"t1", "t2"});
    note.__set_tagNames({"alpha", "\xce\xb2\xce\xb5\xcf\x84\xce\xb1"});

    LazyMap lazy;
    lazy.__set_keysOnly({"k1", "k2"});
    lazy.__set_fullMap({{"a", "1"}, {"b", ""}});

    NoteAttributes attributes;
    attributes.__set_author("Ann");
    attributes.__set_latitude(-12.25);
    attributes.__set_reminderOrder(std::int64_t{1} << 62);
    attributes.__set_applicationData(lazy);
    attributes.__set_classifications({{"x", "y"}});
    // Set to false, which must stay distinct from a field that is absent.
    attributes.__set_sharedWithBusiness(false);
    note.__set_attributes(attributes);

    for (int i = 0; i < 2; ++i) {
        Data data;
        // The bodies are 71680 and 71681 bytes long, with seeds 1 and 2, so they differ in both
        // size and content.
        data.__set_body(incompressible_bytes(70 * 1024 + static_cast<size_t>(i), static_cast<std::uint32_t>(i + 1)));
        data.__set_size(static_cast<std::int32_t>(data.body.size()));
        data.__set_bodyHash(std::string(16, static_cast<char>(i)));
        ResourceAttributes resource_attributes;
        resource_attributes.__set_fileName("file" + std::to_string(i) + ".bin");
        resource_attributes.__set_timestamp(1700000000123);
        resource_attributes.__set_attachment(true);
        resource_attributes.__set_applicationData(lazy);
        Resource resource;
        resource.__set_guid("res-" + std::to_string(i));
        resource.__set_noteGuid(note.guid);
        resource.__set_data(data);
        resource.__set_mime("application/octet-stream");
        resource.__set_width(-3);
        resource.__set_active(true);
        resource.__set_attributes(resource_attributes);
        note.resources.push_back(resource);
    }
    // push_back goes around the setter, so the flag is set by hand; without it Thrift would leave
    // the resources out when writing the note.
    note.__isset.resources = true;
    return note;
}

}  // namespace larkbox::test
