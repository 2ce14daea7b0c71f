/*
 * Holds the signatures of notes and notebooks to fixed digests. Each payload is first compared as
 * JSON text and then as a digest, so a failure tells whether the fields or the hashing changed. A
 * notebook is signed in two ways, from a complete payload and note by note, and both must give the
 * same result.
 */
#include <gtest/gtest.h>

#include "common/json_text.h"
#include "export/tree/export_signature.h"

namespace larkbox::exports {
namespace {

std::string signature_text(const nlohmann::ordered_json& payload) {
    return dump_json_text(payload, {.ensure_ascii = false, .sort_keys = true, .indent = std::nullopt});
}

// Expected digests are SHA-256 of the texts shown, computed independently.
TEST(ExportSignature, NoteAndNotebookVectors) {
    evernote::edam::Note note;
    note.__set_guid("g-1");
    note.__set_title("Caf\xc3\xa9 \"x\"");
    note.__set_updated(1700000000000);  // created absent: counts as 0
    // The two flags are add_guid and then add_metadata, as the text below shows.
    const auto note_payload = note_signature_payload(note, "Work", false, true);
    EXPECT_EQ(signature_text(note_payload),
              "{\"add_guid\": false, \"add_metadata\": true, \"created\": 0, \"note_guid\": \"g-1\", "
              "\"notebook\": \"Work\", \"title\": \"Caf\xc3\xa9 \\\"x\\\"\", \"updated\": 1700000000000}");
    EXPECT_EQ(export_signature(note_payload), "5a9f69645c5173a2cad30a24b4dcf162adf206fd52ad0c63e8a865478cf336e2");

    evernote::edam::Note first;
    first.__set_guid("a");
    first.__set_title("\xe6\x97\xa5\xe6\x9c\xac");
    first.__set_created(1);
    first.__set_updated(2);
    // Unset fields are not left out of the entry: the title becomes an empty string and both times
    // 0.
    evernote::edam::Note second;  // nothing set
    second.__set_guid("b");
    nlohmann::ordered_json notes = nlohmann::ordered_json::array();
    notes.push_back(notebook_signature_entry(first));
    notes.push_back(notebook_signature_entry(second));
    const auto notebook_payload = notebook_signature_payload("Work", "", false, false, notes);
    EXPECT_EQ(signature_text(notebook_payload),
              "{\"add_guid\": false, \"add_metadata\": false, \"notebook\": \"Work\", \"notes\": "
              "[{\"created\": 1, \"guid\": \"a\", \"title\": \"\xe6\x97\xa5\xe6\x9c\xac\", \"updated\": 2}, "
              "{\"created\": 0, \"guid\": \"b\", \"title\": \"\", \"updated\": 0}], \"stack\": \"\"}");
    EXPECT_EQ(export_signature(notebook_payload), "d449a9babd546353aa019c28cec85fccb1a1471d7553d5b7797442b1cb452b28");

    // Taken note by note while a file is written: the same digests, also
    // for no notes and for names that need escaping.
    NotebookSignature streamed("Work", "", false, false);
    // The notes go in by the same order as in the array above, since a JSON array keeps its order
    // and the digest depends on it.
    streamed.add_note(first);
    streamed.add_note(second);
    EXPECT_EQ(streamed.hex(), "d449a9babd546353aa019c28cec85fccb1a1471d7553d5b7797442b1cb452b28");
    // The expected value is computed from the whole payload here, so this case compares the two
    // ways with each other and not with a fixed digest.
    NotebookSignature empty("N\"\xc3\xa9", "St/ack", true, false);
    EXPECT_EQ(empty.hex(), export_signature(notebook_signature_payload("N\"\xc3\xa9", "St/ack", true, false,
                                                                       nlohmann::ordered_json::array())));
}

}  // namespace
}  // namespace larkbox::exports
