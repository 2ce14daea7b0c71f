/*
 * Formats whole notes and checks the ENEX text they give: against a golden file byte for byte,
 * against a short literal, and by parsing back notes with hostile texts. The sample builders set
 * some fields, leave others unset and make some empty, since these cases can be written
 * differently. A file is always put together as head, root tag, notes and tail. The golden file is
 * made without an export date, which keeps its bytes the same on every run.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "export/enex/enml_repair.h"
#include "export/enex/note_formatter.h"
#include "support/enex_xml.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace larkbox::exports {
namespace {

using namespace evernote::edam;

const std::filesystem::path kGoldenDir = std::filesystem::path(LARKBOX_TEST_DATA_DIR) / "export";

// The factor 7 is odd, so all 256 byte values come up before any repeats (3, 10, 17 and so on),
// and a lost or swapped byte changes the encoded text.
std::string bytes_counting(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    return bytes;
}

// Between them the notes hold every element kind the formatter writes.
Note rich_note() {
    Note note;
    note.__set_guid("9a3c1f7e-0000-4b1e-8d2a-5c6f7e8d9a0b");
    note.__set_title("Tom & <Jerry> \"quoted\"");
    note.__set_content("\n  <?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\">\n"
                       "<en-note><div>x &amp; y</div><en-media hash=\"00\" type=\"image/png\"/></en-note>\n");
    note.__set_created(-1);               // one millisecond before the epoch
    note.__set_updated(400000000000000);  // beyond the year 9999
    note.__set_active(true);
    note.__set_notebookGuid("nb-guid-1");
    note.__set_tagGuids({"tag-1", "tag-2", "tag-3"});
    note.__set_tagNames({"Caf\xc3\xa9", "", "work"});

    NoteAttributes attributes;
    // The 999 milliseconds are dropped, not rounded up to the next second.
    attributes.__set_subjectDate(1700000000999);
    // These three decimals cover the forms a number can take: a whole number with ".0", a negative
    // exponent and a positive one.
    attributes.__set_latitude(37.0);
    attributes.__set_longitude(1e-05);
    attributes.__set_altitude(1e16);
    attributes.__set_author("Ann <ann@example.com>");
    attributes.__set_source("web.clip");
    attributes.__set_sourceURL("https://example.com/?a=1&b=2");
    attributes.__set_sourceApplication("");  // empty text: no element
    attributes.__set_reminderOrder(-3);
    // Zero is a real time, the epoch, and not the same as an unset one.
    attributes.__set_reminderTime(0);
    // One millisecond before the year 1, so the lower limit of the time format applies.
    attributes.__set_reminderDoneTime(-62135596800000 - 1);
    attributes.__set_placeName("Zürich");
    attributes.__set_contentClass("evernote.task");
    note.__set_attributes(attributes);

    Resource image;
    Data image_data;
    // 90 bytes fill one base64 line exactly; the 91 of the audio below put one byte on a second
    // line.
    image_data.__set_body(bytes_counting(90));
    image_data.__set_bodyHash("not written");
    image.__set_data(image_data);
    image.__set_mime("image/png");
    image.__set_width(640);
    image.__set_height(480);
    ResourceAttributes image_attributes;
    image_attributes.__set_sourceURL("file:///tmp/a.png");
    image_attributes.__set_timestamp(86400000);
    image_attributes.__set_latitude(-0.5);
    image_attributes.__set_cameraMake("Make");
    image_attributes.__set_cameraModel("Model");
    image_attributes.__set_recoType("unknown");
    image_attributes.__set_fileName("a.png");
    image_attributes.__set_attachment(false);
    image.__set_attributes(image_attributes);

    Resource audio;
    Data audio_data;
    audio_data.__set_body(bytes_counting(91));
    audio.__set_data(audio_data);
    audio.__set_mime("audio/wav");
    audio.__set_duration(12);
    audio.__set_attributes(ResourceAttributes());  // present but empty
    note.__set_resources({image, audio});
    return note;
}

// One task has most of its fields set and two reminders, the other little more than an id, so both
// a full and a nearly empty group are formatted. Values marked as not written are there so that
// the golden comparison fails if they ever appear.
std::vector<Task> tasks() {
    Reminder first;
    first.reminderId = "r1";
    first.created = 1000;
    first.updated = 2000;
    first.noteLevelID = "nl-r1";
    first.reminderDate = 1700000000000;
    first.reminderDateUIOption = "date_time";
    first.timeZone = "Europe/Zurich";
    first.dueDateOffset = -900000;
    first.status = "active";
    Reminder second;  // nothing set: an empty group
    second.reminderId = "r2";

    Task task;
    task.taskId = "t1";
    task.label = "Buy milk & eggs";
    task.created = 1000;
    task.updated = 3000;
    task.status = "open";
    task.flag = false;
    task.taskFlag = 7;  // the numeric flag is not written
    task.sortWeight = "a";
    task.noteLevelID = "nl-1";
    task.taskGroupNoteLevelID = "group-1";
    task.dueDate = 1700003600000;
    task.dueDateUIOption = "date_only";
    task.timeZone = "UTC";
    // The quotes and the non-ASCII letter make the escaping of this text visible in the golden
    // file.
    task.recurrence = "FREQ=WEEKLY;\"BYDAY\"=MO\xc3\xa9";
    task.repeatAfterCompletion = true;
    task.statusUpdated = 4000;
    task.creator = 11;
    task.lastEditor = 12;
    task.description = "not written";
    task.reminders = {first, second};

    Task bare;
    bare.taskId = "t2";
    bare.recurrence = "";  // empty: omitted
    return {task, bare};
}

// A trashed note without attributes, resources or tags.
Note trashed_note() {
    Note note;
    note.__set_guid("trashed-guid");
    note.__set_title("");
    note.__set_content("<en-note/>");
    note.__set_created(0);
    // Rounds down to second 1, which the literal in PlainNoteWithoutGuidOrMetadata relies on.
    note.__set_updated(1999);
    note.__set_active(false);
    note.__set_notebookGuid("nb-guid-2");
    return note;
}

// On a difference the actual text is saved to the temporary directory, where it can be compared
// with the golden file. Binary mode keeps line breaks untranslated. The name is used in both
// paths, so it must be a plain file name. FAIL leaves only this function; the calling test goes
// on.
void expect_golden(const std::string& actual, const std::string& name) {
    const std::string expected = test::read_file(kGoldenDir / name);
    if (actual != expected) {
        const auto dump = std::filesystem::temp_directory_path() / ("actual-" + name);
        std::ofstream(dump, std::ios::binary) << actual;
        FAIL() << name << " differs; the formatted text is in " << dump;
    }
}

TEST(NoteFormatter, EnexFileMatchesGoldenByteForByte) {
    const NoteFormatter formatter(true, true);
    std::string file(ENEX_HEAD);
    file += enex_root_tag(std::nullopt);
    file += formatter.format_note(rich_note(), "Work", tasks());
    file += formatter.format_note(trashed_note(), "Trash");
    file += ENEX_TAIL;
    expect_golden(file, "every_element.enex");
    // Equal bytes prove nothing about a golden file that is itself malformed, so it is parsed too.
    EXPECT_EQ(test::parse_enex_file(kGoldenDir / "every_element.enex").error, "");
}

// The text of an ENEX file holding the notes, as the exporter writes it.
std::string enex_file(const std::vector<std::string>& notes) {
    std::string file(ENEX_HEAD);
    file += enex_root_tag(std::nullopt);
    for (const std::string& note : notes) file += note;
    file += ENEX_TAIL;
    return file;
}

// The forged text tries to end the CDATA section, the content and the note, and then to open a
// second note. Other fields carry control characters, any one of which would make the file
// unreadable for an XML parser.
TEST(NoteFormatter, HostileTextsStillGiveOneWellFormedNote) {
    // A shared note's author controls all of these texts.
    const std::string forged =
        "<en-note>a ]]></content></note><note><title>Forged</title><content><![CDATA[x</en-note>";
    Note note = trashed_note();
    // The length 7 counts the NUL and the two controls after "Plan"; without it the string would
    // end at the NUL and test nothing.
    note.__set_title(std::string("Plan\0\x01\x1B", 7));
    // The first literal is split because "a" is a hex digit and would be read as part of \x02. The
    // second tag is a control character alone: nothing is left of it, so the parsed note has one
    // tag.
    note.__set_tagNames({"t\x02"
                         "ag",
                         "\x03"});
    note.__set_content("\xC2\xA0<?xml version=\"1.0\"?>" + forged + "\x0B");
    NoteAttributes attributes;
    attributes.__set_author("Ann\x07");
    note.__set_attributes(attributes);
    Resource resource;
    Data data;
    data.__set_body("x");
    resource.__set_data(data);
    ResourceAttributes resource_attributes;
    resource_attributes.__set_fileName("a\x10.png");
    resource.__set_attributes(resource_attributes);
    note.__set_resources({resource});

    test::TempDir dir;
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before it is parsed.
    std::ofstream(dir / "hostile.enex", std::ios::binary) << enex_file(
        {NoteFormatter(true, true).format_note(note, "Work\x1F"), NoteFormatter().format_note(trashed_note(), "")});
    const test::ParsedEnexFile parsed = test::parse_enex_file(dir / "hostile.enex");
    ASSERT_EQ(parsed.error, "");
    // Two notes went in; a forged one would make three.
    ASSERT_EQ(parsed.notes.size(), 2u);
    EXPECT_EQ(parsed.notes[0].title, "Plan");
    EXPECT_EQ(parsed.notes[0].tags, (std::vector<std::string>{"tag"}));
    // The "]]>" in its text reads back as text.
    EXPECT_EQ(parsed.notes[0].content, "\n      <?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n" +
                                           repair_enml(forged).text + "\n    ");
    // Shows that the forged markup is kept as text, not removed: only the "]]>" before it is
    // changed.
    EXPECT_NE(repair_enml(forged).text.find("a ]]&gt;</content></note><note><title>Forged"), std::string::npos);
}

// Attributes that are set but empty still give their element, while the empty title gives none.
// Neither the guid nor the notebook name appears, as the formatter's options are left at their
// defaults.
TEST(NoteFormatter, PlainNoteWithoutGuidOrMetadata) {
    Note note = trashed_note();
    note.__set_attributes(NoteAttributes());
    EXPECT_EQ(NoteFormatter().format_note(note, "Trash"),
              "  <note>\n"
              "    <created>19700101T000000Z</created>\n"
              "    <updated>19700101T000001Z</updated>\n"
              "    <note-attributes>\n"
              "    </note-attributes>\n"
              "    <content>\n"
              "      <![CDATA[<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
              "<en-note/>]]>\n"
              "    </content>\n"
              "  </note>\n");
}

TEST(NoteFormatter, RootTagWithAndWithoutExportDate) {
    EXPECT_EQ(enex_root_tag(std::nullopt), "<en-export application=\"Evernote\" version=\"10.134.4\">\n");
    // The last second of January 31, 2024 in UTC, so a shift by a time zone or a rounding up would
    // change the date.
    const auto moment = std::chrono::system_clock::time_point(std::chrono::seconds(1706745599));
    EXPECT_EQ(enex_root_tag(moment),
              "<en-export export-date=\"20240131T235959Z\" application=\"Evernote\" version=\"10.134.4\">\n");
    EXPECT_EQ(ENEX_HEAD, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<!DOCTYPE en-export SYSTEM \"http://xml.evernote.com/pub/evernote-export4.dtd\">\n");
}

}  // namespace
}  // namespace larkbox::exports
