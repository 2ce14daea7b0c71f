/*
 * Exercises the stored form of a note, a Python pickle inside an xz stream, from both ends. Notes
 * are encoded and decoded again, compared with files that Python wrote, and handed to Python to
 * read. Lower layers are also driven alone: XzWriter for buffer and dictionary sizes, parse_pickle
 * for its memory bound, and one XzDecoder for reuse after failures. Hand-made pickles, put
 * together from shared string constants, show which streams must be refused. Tasks and reminders
 * take a simpler path, as JSON text in xz.
 */
#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <malloc.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "storage/note_blob.h"
#include "storage/pickle_parser.h"
#include "storage/pickle_writer.h"
#include "storage/record_blob.h"
#include "storage/struct_recorder.h"
#include "storage/xz_stream.h"
#include "support/bytes_of.h"
#include "support/note_samples.h"
#include "support/process.h"
#include "support/read_file.h"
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
    const auto result =
        test::run_process({PYTHON3_EXECUTABLE, (kData / "read_pickle_blob.py").string(), blob.string()});
    // This check has to be non-fatal: gtest's ASSERT macros return without a value, which doesn't
    // compile in a function returning JSON. After a failed run, the parse below throws if the
    // output isn't JSON.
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
    // The literal is split after \xfd because a hex escape swallows the hex digits that follow,
    // here the 7. The sixth byte is added as a std::string because a plain literal would end
    // before a zero.
    EXPECT_EQ(blob.substr(0, 6), "\xfd"
                                 "7zXZ" +
                                     std::string(1, '\0'));
    const auto decoded = decode_note_blob(bytes_of(blob));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, original);
    EXPECT_FALSE(decoded->__isset.deleted);
    EXPECT_EQ(decoded->resources.at(1).data.body.size(), 70u * 1024 + 1);
}

// The dictionary property of a blob's only filter: the byte after the xz
// stream header (12 bytes), the block header's size and flags, and the LZMA2
// filter's id and property length.
unsigned dictionary_property(const std::string& blob) { return static_cast<unsigned char>(blob.at(16)); }

TEST(NoteBlob, TheDictionaryFollowsTheNoteAndTheCompressedDataStayThoseOfPresetSix) {
    // For 200'000 bytes the next power of two is 2^18 = 262'144, and 12 / 2 + 12 = 18 gives
    // property 12. For 100 bytes the floor of 2^16 gives 8; 9'000'000 bytes would need 2^24 but
    // stop at 2^23, property 22.
    struct Case {
        std::size_t body_size;
        unsigned property;  // dictionary = 2^(property / 2 + 12) for even values
    };
    // 64 KiB for small notes, the next power of two above, never beyond preset 6's 8 MiB.
    for (const Case c : {Case{100, 8}, Case{200'000, 12}, Case{9'000'000, 22}}) {
        SCOPED_TRACE(c.body_size);
        Note note = test::rich_note();
        // The other resources must go because their bodies count towards the dictionary too: the
        // sample's 70 KiB one alone would lift the 100-byte case above 64 KiB.
        note.resources.resize(1);
        // Noise in blocks of 32 KiB, repeated: cheap to compress, yet matches
        // reach back across the whole block.
        std::string block(std::min<std::size_t>(c.body_size, 32768), '\0');
        std::uint32_t state = 7;
        // A generator step modulo 2^32 that relies on unsigned wrap-around; the fixed seed makes
        // runs repeatable. Shifting by 27 keeps the top five bits, so the bytes range from 0 to
        // 31.
        for (char& ch : block) ch = static_cast<char>((state = state * 1103515245 + 12345) >> 27);
        std::string body;
        while (body.size() < c.body_size) body += block.substr(0, c.body_size - body.size());
        note.resources[0].data.body = body;
        const std::string blob = encode_note_blob(note);
        EXPECT_EQ(dictionary_property(blob), c.property);
        ASSERT_EQ(decode_note_blob(bytes_of(blob)), note);

        // Beyond the block header (and its CRC-32), the LZMA2 data equal those
        // of the preset-6 default over the same pickle.
        StringPickleSink pickle;
        write_pickle(record_struct(note), pickle);
        lzma_stream stream = LZMA_STREAM_INIT;
        ASSERT_EQ(lzma_easy_encoder(&stream, 6, LZMA_CHECK_CRC64), LZMA_OK);
        // The spare 64 KiB lets a single lzma_code call finish even if the data don't shrink. With
        // a full output buffer it would return LZMA_OK and not LZMA_STREAM_END.
        std::string reference(pickle.bytes.size() + 65536, '\0');
        stream.next_in = reinterpret_cast<const std::uint8_t*>(pickle.bytes.data());
        stream.avail_in = pickle.bytes.size();
        stream.next_out = reinterpret_cast<std::uint8_t*>(reference.data());
        stream.avail_out = reference.size();
        ASSERT_EQ(lzma_code(&stream, LZMA_FINISH), LZMA_STREAM_END);
        reference.resize(reference.size() - stream.avail_out);
        lzma_end(&stream);
        EXPECT_EQ(dictionary_property(reference), 22u);
        ASSERT_EQ(blob.size(), reference.size());
        // The first 24 bytes are the stream header and the block header, 12 bytes each; the latter
        // holds the dictionary property and its CRC-32, which may differ. Comparing inside
        // EXPECT_TRUE keeps a mismatch from printing both binary strings.
        EXPECT_TRUE(blob.substr(24) == reference.substr(24)) << "compressed data differ";
    }
}

TEST(XzWriter, OutputGrowsPastAWrongExpectedSize) {
    std::string noise(1 << 20, '\0');
    std::uint32_t state = 11;
    for (char& ch : noise) ch = static_cast<char>((state = state * 1103515245 + 12345) >> 24);
    // The expected size only sizes the dictionary and the output buffer; a
    // caller that says too little (or nothing) still gets every byte back.
    for (const std::uint64_t expected : {std::uint64_t{10}, std::uint64_t{1 << 20}, XZ_SIZE_UNKNOWN}) {
        SCOPED_TRACE(expected);
        XzWriter writer(XZ_PRESET, expected);
        writer.write(noise);
        const std::string compressed = writer.finish();
        EXPECT_TRUE(xz_decompress(bytes_of(compressed)) == noise);
    }
}

TEST(XzWriter, EncoderMemoryFollowsTheDictionary) {
    // liblzma's figure for the preset's own 8 MiB dictionary is ~94 MiB;
    // a small note's encoder needs a small fraction of it.
    EXPECT_EQ(xz_encoder_memory(100 << 20), lzma_easy_encoder_memusage(XZ_PRESET));
    // The 100 MiB request is well past the largest dictionary and so costs the preset's full
    // figure. An input of 10'000 bytes must need less than a twentieth of that, about 4.7 MiB.
    EXPECT_LT(xz_encoder_memory(10'000) * 20, xz_encoder_memory(100 << 20));
    EXPECT_LT(xz_encoder_memory(10'000), xz_encoder_memory(1 << 20));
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
    // The Python reading gives bytes as a count and a SHA-256, not as content. The keys on this
    // path must exist, since operator[] on a const nlohmann::json can't insert a missing one.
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
    // The stream is a temporary, so it is flushed and closed when this statement ends. A named
    // stream could still hold the last bytes when Python opens the file.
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
// Opcode \x8c takes a one-byte text length: \x19 is 25, the length of the module name. \x93 then
// joins module and class name into a class reference. The module name is a separate string because
// its first letter, e, is a hex digit and would run into the escape.
const std::string kNoteClass = std::string("\x8c\x19") + "evernote.edam.type.ttypes" + "\x8c\x04Note\x93";
const std::string kGuidState = std::string("}\x8c\x04guid\x8c\x01g") + "sb";
// Constants in one source file are initialised from top to bottom, so this one must stay below its
// pieces.
const std::string kValid = kProto + kNoteClass + ")\x81" + kGuidState + ".";

struct RejectedStream {
    // Becomes the suffix of the test's name, so gtest needs it unique and made of letters, digits
    // and underscores.
    const char* name;
    std::string pickle;
};

class RejectedNoteBlob : public ::testing::TestWithParam<RejectedStream> {};

// The pickle travels in a valid xz stream, so the refusal comes from reading the pickle and not
// from decompression. It must also leave a reason in failure.
TEST_P(RejectedNoteBlob, IsUnreadable) {
    std::string failure;
    EXPECT_FALSE(decode_note_blob(bytes_of(xz_compress(GetParam().pickle)), &failure));
    EXPECT_FALSE(failure.empty());
}

// Lengths are eight little-endian bytes: huge_length claims 2^60 bytes and huge_text_length 2^40 -
// 1, with just a few behind them. truncated keeps 25 of 51 bytes and ends inside the module name.
// other_opcode pushes an integer and pops it again, so the stack is unharmed and the opcode itself
// must be refused. two_objects_at_stop leaves None beneath the note, memo_miss asks for entry 7
// when nothing was memoised, and reduce_of_struct calls the class with an argument.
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
                                              "\x8c\x04"
                                              "Data\x93)\x81}b."}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// The control for the cases above: the shared pieces do form a readable note, so a rejected stream
// fails through its own change.
TEST(NoteBlob, HandMadeStreamIsAccepted) {
    const auto note = decode_note_blob(bytes_of(xz_compress(kValid)));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->guid, "g");
}

// Allocated heap bytes, as glibc counts them (0 under sanitizers).
std::size_t heap_in_use() {
    // glibc counts directly mapped blocks, which large allocations become, in hblkhd and not in
    // uordblks, so both are needed to see big buffers.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

TEST(NoteBlob, InflatedBlobsFailWithinAFixedMemoryBound) {
    // Random bytes up front make the blob as large as a real one (about
    // 40 KB), so a bound that grows with the compressed size shows.
    std::string noise(40000, '\0');
    std::uint32_t state = 12345;
    for (char& c : noise) c = static_cast<char>((state = state * 1103515245 + 12345) >> 24);
    // The length bytes \x40\x9c are 0x9c40 = 40000 in little-endian order and must match the size
    // of noise. The count 8 keeps the zero bytes.
    const std::string head = kProto + "]\x8e" + std::string("\x40\x9c\0\0\0\0\0\0", 8) + noise + "a";
    struct Case {
        const char* name;
        std::string unit;
    };
    const Case cases[] = {
        {"values", "N"}, {"marks", "("}, {"memo entries", "\x94"}, {"memo references", "h\x00"}, {"lists", "]"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string pickle = head + "N\x94";
        for (std::size_t i = 0; i < 5'000'000 / c.unit.size(); ++i) pickle += c.unit;
        const std::string blob = xz_compress(pickle, 1);
        ASSERT_LT(blob.size(), 50'000u);
        // Measured after pickle and blob are built, so that they don't count. reader and arena
        // must still be alive at the second measurement.
        const std::size_t heap_before = heap_in_use();
        XzReader reader(bytes_of(blob));
        pickle::ValueArena arena;
        EXPECT_THROW(pickle::parse_pickle(reader, arena, blob.size()), StorageError);
        // The arena is checked by its own count too, because heap_in_use gives 0 under sanitizers.
        // In the heap check below, std::min stops the unsigned difference from wrapping round if
        // the heap has shrunk since heap_before.
        EXPECT_LE(arena.size() * sizeof(pickle::Value), pickle::PICKLE_MEMORY_ALLOWANCE);
        // The xz decoder's dictionary is the rest.
        EXPECT_LE(heap_in_use() - std::min(heap_in_use(), heap_before), pickle::PICKLE_MEMORY_ALLOWANCE + (16u << 20));
    }
}

TEST(NoteBlob, ANoteWithTheMostResourcesTheServiceAllowsDecodes) {
    Note note = test::rich_note();
    note.resources.resize(MAX_NOTE_RESOURCES, note.resources.front());
    for (auto& resource : note.resources) resource.data.body = "tiny";
    const auto decoded = decode_note_blob(bytes_of(encode_note_blob(note)));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->resources.size(), MAX_NOTE_RESOURCES);
}

TEST(NoteBlob, BytesThatAreNotXzAreUnreadable) {
    const std::string blob = encode_note_blob(test::rich_note());
    std::string damaged = blob;
    damaged[damaged.size() / 2] ^= 0x55;
    for (const std::string& bytes : {std::string("plain text"), std::string(), damaged, blob.substr(0, 100)})
        EXPECT_FALSE(decode_note_blob(bytes_of(bytes)));
}

TEST(NoteBlob, OneDecoderReadsBlobsOfEveryDictionaryInTurnWhateverFailedBefore) {
    // Dictionaries of 64 KiB, 512 KiB and 8 MiB, a damaged blob and a cut one
    // between them: nothing of one stream may leak into the next.
    Note small = test::rich_note();
    Note large = test::rich_note();
    large.resources[0].data.body = std::string(300u << 10, 'x');
    Note largest = test::rich_note();
    largest.resources[0].data.body.assign(5u << 20, '\0');
    // Writes the page number modulo 256 at each 4096th byte (offset 8192 gets 2, offset 1'048'576
    // gets 0), so the body isn't uniform and misplaced data can show.
    for (std::size_t i = 0; i < largest.resources[0].data.body.size(); i += 4096)
        largest.resources[0].data.body[i] = static_cast<char>(i >> 12);
    std::vector<std::pair<const Note*, std::string>> blobs;
    for (const Note* note : {&small, &large, &largest}) blobs.emplace_back(note, encode_note_blob(*note));
    std::string damaged = blobs[1].second;
    damaged[damaged.size() / 2] ^= 0x55;
    const std::string cut = blobs[2].second.substr(0, 5000);

    XzDecoder decoder;
    // The dictionary size goes both up and down, with a failure after each good blob. The failing
    // bytes come from another note than the one just read: the cut largest blob after 1, the
    // damaged middle one after 0 and 2.
    for (const std::size_t order : {0, 1, 2, 0, 2, 1}) {
        const auto& [note, blob] = blobs[order];
        const auto decoded = decode_note_blob(bytes_of(blob), nullptr, &decoder);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, *note);
        EXPECT_FALSE(decode_note_blob(bytes_of(order == 1 ? cut : damaged), nullptr, &decoder));
    }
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
    // Packed in valid xz, these fail at the JSON stage: an unknown member, bytes that aren't
    // UTF-8, and an array in place of an object.
    for (const std::string& text :
         {std::string(R"({"taskId": "t", "bogus": 1})"), std::string("\xff\xfe"), std::string("[]")})
        EXPECT_FALSE(decode_task_blob(bytes_of(xz_compress(text)))) << text;
    EXPECT_FALSE(decode_reminder_blob(bytes_of(std::string("not xz"))));
}

}  // namespace
}  // namespace larkbox::storage
