#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <fstream>
#include <iterator>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/bytes_of.h"
#include "support/note_samples.h"
#include "support/read_file.h"
#include "storage/note_blob.h"
#include "storage/record_blob.h"
#include "storage/xz_stream.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace larkbox::storage {
namespace {

using evernote::edam::Note;
using test::bytes_of;
using test::read_file;

const std::filesystem::path kData = std::filesystem::path(LARKBOX_TEST_DATA_DIR) / "storage";

std::string sha256_hex(const std::string& data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    std::string hex;
    for (unsigned char byte : digest) hex += fmt::format("{:02x}", byte);
    return hex;
}

// Python's own reading of a blob file, as the canonical JSON of read_pickle_blob.py.
nlohmann::json python_reading(const std::filesystem::path& blob) {
    const auto result = test::run_process({PYTHON3_EXECUTABLE, (kData / "read_pickle_blob.py").string(), blob.string()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return nlohmann::json::parse(result.out);
}

Note decode_file(const std::string& name) {
    std::string failure;
    auto note = decode_note_blob(bytes_of(read_file(kData / name)), &failure);
    EXPECT_TRUE(note) << name << ": " << failure;
    return note.value_or(Note{});
}

TEST(NoteBlob, RichNoteSurvivesEncodingAndDecoding) {
    const Note original = test::rich_note();
    const std::string blob = encode_note_blob(original);
    EXPECT_EQ(blob.substr(0, 6), "\xfd" "7zXZ" + std::string(1, '\0'));
    const auto decoded = decode_note_blob(bytes_of(blob));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, original);
    EXPECT_FALSE(decoded->__isset.deleted);
    EXPECT_EQ(decoded->resources.at(1).data.body.size(), 70u * 1024 + 1);
}

TEST(NoteBlob, ReadsWhatPythonPickleWrote) {
    const Note note = decode_file("note_rich.xz");
    EXPECT_EQ(note.title, "Title \xc3\xbc");
    EXPECT_EQ(note.created, -1);
    EXPECT_EQ(note.updated, std::int64_t{1} << 40);
    EXPECT_FALSE(note.__isset.deleted);
    EXPECT_EQ(note.tagNames, (std::vector<std::string>(2, "caf\xc3\xa9 \xf0\x9f\x98\x80")));
    EXPECT_EQ(note.attributes.reminderOrder, std::int64_t{1} << 62);
    EXPECT_EQ(note.attributes.classifications.at("x"), "y");
    ASSERT_EQ(note.sharedNotes.size(), 1u);
    EXPECT_EQ(note.sharedNotes[0].privilege, 2);
    const auto& resource = note.resources.at(0);
    EXPECT_EQ(resource.height, -480);
    EXPECT_EQ(resource.attributes.applicationData.keysOnly, (std::set<std::string>{"k1", "k2"}));
    EXPECT_EQ(resource.attributes.applicationData.fullMap.at("b"), "2");
    EXPECT_DOUBLE_EQ(resource.attributes.latitude, 52.5);
    const auto python = python_reading(kData / "note_rich.xz");
    const auto& body = python["state"]["resources"][0]["state"]["data"]["state"]["body"];
    EXPECT_EQ(resource.data.body.size(), body["bytes"].get<size_t>());
    EXPECT_EQ(sha256_hex(resource.data.body), body["sha256"].get<std::string>());
}

TEST(NoteBlob, FramesAndMemoReferencesDecodeLikePlainStreams) {
    // Python's blob has FRAME, MEMOIZE and BINGET; ours has none of them.
    const Note from_python = decode_file("note_rich.xz");
    const auto again = decode_note_blob(bytes_of(encode_note_blob(from_python)));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, from_python);
}

TEST(NoteBlob, MissingFieldsStayUnsetAndUnknownKeysAreIgnored) {
    const Note minimal = decode_file("note_minimal.xz");
    EXPECT_EQ(minimal.guid, "g-min");
    EXPECT_FALSE(minimal.__isset.content);
    const Note extra = decode_file("note_extra_key.xz");
    EXPECT_EQ(extra.title, "Extra");
    EXPECT_FALSE(extra.__isset.active);
}

TEST(NoteBlob, PythonReadsWhatWeWrite) {
    test::TempDir dir;
    const Note note = test::rich_note();
    std::ofstream(dir / "ours.xz", std::ios::binary) << encode_note_blob(note);
    const auto python = python_reading(dir / "ours.xz");
    ASSERT_EQ(python["class"], "Note");
    const auto& state = python["state"];
    EXPECT_EQ(state.size(), 18u) << "every Note field, unset ones as None";
    EXPECT_TRUE(state["deleted"].is_null());
    EXPECT_EQ(state["title"], note.title);
    EXPECT_EQ(state["updated"], std::int64_t{1} << 42);
    EXPECT_EQ(state["tagNames"][1], note.tagNames[1]);
    EXPECT_EQ(state["contentHash"]["bytes"], 3);
    EXPECT_EQ(state["attributes"]["state"]["reminderOrder"], std::int64_t{1} << 62);
    EXPECT_EQ(state["attributes"]["state"]["latitude"], -12.25);
    EXPECT_EQ(state["attributes"]["state"]["applicationData"]["state"]["keysOnly"]["set"],
              nlohmann::json::array({"k1", "k2"}));
    const auto& resource = state["resources"][1]["state"];
    EXPECT_EQ(resource["width"], -3);
    EXPECT_EQ(resource["data"]["state"]["body"]["sha256"], sha256_hex(note.resources[1].data.body));
}

// Valid pieces of a hand-made stream.
const std::string kProto = "\x80\x04";
const std::string kNoteClass = std::string("\x8c\x19") + "evernote.edam.type.ttypes" + "\x8c\x04Note\x93";
const std::string kGuidState = std::string("}\x8c\x04guid\x8c\x01g") + "sb";
const std::string kValid = kProto + kNoteClass + ")\x81" + kGuidState + ".";

struct RejectedStream {
    const char* name;
    std::string pickle;
};

class RejectedNoteBlob : public ::testing::TestWithParam<RejectedStream> {};

TEST_P(RejectedNoteBlob, IsUnreadable) {
    std::string failure;
    EXPECT_FALSE(decode_note_blob(bytes_of(xz_compress(GetParam().pickle)), &failure));
    EXPECT_FALSE(failure.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Streams, RejectedNoteBlob,
    ::testing::Values(
        RejectedStream{"foreign_module", kProto + "\x8c\x02os\x8c\x04Note\x93)\x81" + kGuidState + "."},
        RejectedStream{"unknown_class", kProto + std::string("\x8c\x19") + "evernote.edam.type.ttypes" +
                                            "\x8c\x04Nope\x93)\x81" + kGuidState + "."},
        RejectedStream{"other_opcode", kProto + "I1\n0" + kNoteClass + ")\x81" + kGuidState + "."},
        RejectedStream{"huge_length", kProto + "\x8e" + std::string("\x00\x00\x00\x00\x00\x00\x00\x10", 8) + "abc"},
        RejectedStream{"huge_text_length", kProto + "\x8d" + std::string("\xff\xff\xff\xff\xff\x00\x00\x00", 8) + "x"},
        RejectedStream{"truncated", kValid.substr(0, kValid.size() / 2)},
        RejectedStream{"two_objects_at_stop", kProto + "N" + kNoteClass + ")\x81" + kGuidState + "."},
        RejectedStream{"wrong_field_type", kProto + kNoteClass + ")\x81}\x8c\x04guidK\x05sb."},
        RejectedStream{"reduce_of_struct", kProto + kNoteClass + "K\x01\x85R."},
        RejectedStream{"memo_miss", kProto + kNoteClass + ")\x81}h\x07sb."},
        RejectedStream{"top_is_not_note", kProto + std::string("\x8c\x19") + "evernote.edam.type.ttypes" +
                                              "\x8c\x04" "Data\x93)\x81}b."}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(NoteBlob, HandMadeStreamIsAccepted) {
    const auto note = decode_note_blob(bytes_of(xz_compress(kValid)));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->guid, "g");
}

TEST(NoteBlob, BytesThatAreNotXzAreUnreadable) {
    const std::string blob = encode_note_blob(test::rich_note());
    std::string damaged = blob;
    damaged[damaged.size() / 2] ^= 0x55;
    for (const std::string& bytes : {std::string("plain text"), std::string(), damaged, blob.substr(0, 100)})
        EXPECT_FALSE(decode_note_blob(bytes_of(bytes)));
}

TEST(RecordBlob, TasksAndRemindersRoundTripAndRejectForeignJson) {
    Task task;
    task.taskId = "t1";
    task.label = "L\xc3\xa4";
    EXPECT_EQ(decode_task_blob(bytes_of(encode_task_blob(task))), task);
    Reminder reminder;
    reminder.reminderId = "r1";
    EXPECT_EQ(decode_reminder_blob(bytes_of(encode_reminder_blob(reminder))), reminder);
    EXPECT_EQ(xz_decompress(bytes_of(encode_task_blob(task))), task.to_json());
    for (const std::string& text : {std::string(R"({"taskId": "t", "bogus": 1})"), std::string("\xff\xfe"),
                                    std::string("[]")})
        EXPECT_FALSE(decode_task_blob(bytes_of(xz_compress(text)))) << text;
    EXPECT_FALSE(decode_reminder_blob(bytes_of(std::string("not xz"))));
}

}  // namespace
}  // namespace larkbox::storage
