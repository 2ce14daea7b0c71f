/*
 * Writes a note with its resources and tasks as one indented note element, and the root tag that
 * such elements stand in. format walks the note in the fixed order of the file's elements and
 * hands one ElementWriter down to the write functions, which all append to the same string.
 * Optional values carry absence through to the writer: a field that is not set yields no line,
 * which differs from a set field that holds 0 or false. The surrounding file needs ENEX_HEAD, the
 * root tag, the notes and ENEX_TAIL, in that order.
 */
#include "export/enex/note_formatter.h"

#include <ctime>

#include <fmt/format.h>

#include "export/enex/enex_values.h"
#include "export/enex/enml_repair.h"

namespace larkbox::exports {

const std::string_view ENEX_HEAD = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                   "<!DOCTYPE en-export SYSTEM \"http://xml.evernote.com/pub/evernote-export4.dtd\">\n";
// Closes the element that enex_root_tag opens.
const std::string_view ENEX_TAIL = "</en-export>\n";

namespace {

constexpr std::string_view kApplication = "Evernote";
constexpr std::string_view kVersion = "10.134.4";

using evernote::edam::Note;
using evernote::edam::NoteAttributes;
using evernote::edam::Resource;
using evernote::edam::ResourceAttributes;

// Joins a Thrift field with its isset flag. An unset field still holds some default, such as 0,
// that must not reach the file as if it had been stored. Naming the type at the call converts any
// integer field to 64 bits first.
template <typename T>
std::optional<T> when(bool isset, const T& value) {
    return isset ? std::optional<T>(value) : std::nullopt;
}

std::optional<std::string> integer(std::optional<std::int64_t> value) {
    return value ? std::optional(std::to_string(*value)) : std::nullopt;
}
std::optional<std::string> decimal(std::optional<double> value) {
    return value ? std::optional(fmt_decimal(*value)) : std::nullopt;
}
// A stored false is written as such; only an absent value gives no line.
std::optional<std::string> flag(std::optional<bool> value) {
    return value ? std::optional<std::string>(*value ? "true" : "false") : std::nullopt;
}

// Appends the indented tree line by line; a value element that is absent or
// empty leaves no line at all, while groups always keep their tag lines.
class ElementWriter {
public:
    // Keeps a reference, so the string must outlive the writer and receives each line at once.
    explicit ElementWriter(std::string& out) : out_(out) {}

    // A text left empty once the characters XML forbids are out is omitted too.
    void text(int indent, std::string_view name, const std::optional<std::string>& value) {
        // Escaping comes first and the test for emptiness in raw after it, so a title made of
        // control characters alone gives no line.
        if (value) raw(indent, name, escape_xml_text(*value));
    }
    // A value that is already in its final form (numbers, flags, times).
    void raw(int indent, std::string_view name, const std::optional<std::string>& value) {
        // The value is not escaped here, so it must hold no markup characters; use text for any
        // string that comes from the note.
        if (!value || value->empty()) return;
        pad(indent);
        fmt::format_to(std::back_inserter(out_), "<{}>{}</{}>\n", name, *value, name);
    }
    // A verbatim block, never escaped and never omitted.
    void block(int indent, std::string_view start_tag, std::string_view name, const std::string& value) {
        // Only the start is indented. The value brings its own line breaks and the indentation of
        // the closing tag: content_block ends with 4 spaces, to suit the indent of 4 used for the
        // content.
        pad(indent);
        fmt::format_to(std::back_inserter(out_), "<{}>", start_tag);
        out_ += value;
        fmt::format_to(std::back_inserter(out_), "</{}>\n", name);
    }
    // A resource body as its verbatim base64 block, encoded in place.
    void binary_block(int indent, std::string_view name, std::string_view bytes) {
        pad(indent);
        fmt::format_to(std::back_inserter(out_), "<{} encoding=\"base64\">", name);
        // Ends with 6 spaces before the closing tag, which fits the indent of 6 in write_resource;
        // change both together.
        append_binary_block(out_, bytes);
        fmt::format_to(std::back_inserter(out_), "</{}>\n", name);
    }
    void open(int indent, std::string_view name) {
        pad(indent);
        fmt::format_to(std::back_inserter(out_), "<{}>\n", name);
    }
    void close(int indent, std::string_view name) {
        pad(indent);
        fmt::format_to(std::back_inserter(out_), "</{}>\n", name);
    }

private:
    void pad(int indent) { out_.append(static_cast<std::size_t>(indent), ' '); }

    std::string& out_;
};

// Times, numbers and flags go through raw, as their formatters yield no markup characters, while
// stored strings go through text to be escaped. The group's own tags appear even if no attribute
// in it is set.
void write_note_attributes(ElementWriter& w, const NoteAttributes& a) {
    const auto& s = a.__isset;
    w.open(4, "note-attributes");
    w.raw(6, "subject-date", fmt_time(when<std::int64_t>(s.subjectDate, a.subjectDate)));
    w.raw(6, "latitude", decimal(when(s.latitude, a.latitude)));
    w.raw(6, "longitude", decimal(when(s.longitude, a.longitude)));
    w.raw(6, "altitude", decimal(when(s.altitude, a.altitude)));
    w.text(6, "author", when(s.author, a.author));
    w.text(6, "source", when(s.source, a.source));
    w.text(6, "source-url", when(s.sourceURL, a.sourceURL));
    w.text(6, "source-application", when(s.sourceApplication, a.sourceApplication));
    w.raw(6, "reminder-order", integer(when<std::int64_t>(s.reminderOrder, a.reminderOrder)));
    w.raw(6, "reminder-time", fmt_time(when<std::int64_t>(s.reminderTime, a.reminderTime)));
    w.raw(6, "reminder-done-time", fmt_time(when<std::int64_t>(s.reminderDoneTime, a.reminderDoneTime)));
    w.text(6, "place-name", when(s.placeName, a.placeName));
    w.text(6, "content-class", when(s.contentClass, a.contentClass));
    w.close(4, "note-attributes");
}

void write_resource_attributes(ElementWriter& w, const ResourceAttributes& a) {
    const auto& s = a.__isset;
    w.open(6, "resource-attributes");
    w.text(8, "source-url", when(s.sourceURL, a.sourceURL));
    // Milliseconds since the epoch, like the other times, since fmt_time expects them.
    w.raw(8, "timestamp", fmt_time(when<std::int64_t>(s.timestamp, a.timestamp)));
    w.raw(8, "latitude", decimal(when(s.latitude, a.latitude)));
    w.raw(8, "longitude", decimal(when(s.longitude, a.longitude)));
    w.raw(8, "altitude", decimal(when(s.altitude, a.altitude)));
    w.text(8, "camera-make", when(s.cameraMake, a.cameraMake));
    w.text(8, "camera-model", when(s.cameraModel, a.cameraModel));
    w.text(8, "reco-type", when(s.recoType, a.recoType));
    w.text(8, "file-name", when(s.fileName, a.fileName));
    w.raw(8, "attachment", flag(when(s.attachment, a.attachment)));
    w.close(6, "resource-attributes");
}

void write_resource(ElementWriter& w, const Resource& r) {
    w.open(4, "resource");
    // A resource stored without its body has nothing to encode; an empty data
    // element would claim a body of zero bytes, so the element is left out.
    if (r.__isset.data && r.data.__isset.body) w.binary_block(6, "data", r.data.body);
    w.text(6, "mime", when(r.__isset.mime, r.mime));
    // A size of 0 that is set is written as 0; only an unset one is left out.
    w.raw(6, "width", integer(when<std::int64_t>(r.__isset.width, r.width)));
    w.raw(6, "height", integer(when<std::int64_t>(r.__isset.height, r.height)));
    w.raw(6, "duration", integer(when<std::int64_t>(r.__isset.duration, r.duration)));
    // Without attributes the group is missing altogether, not written as an empty pair of tags.
    if (r.__isset.attributes) write_resource_attributes(w, r.attributes);
    w.close(4, "resource");
}

// Escapes the rule as the inside of a JSON string, so a quote in it gains a backslash. text then
// escapes the result for XML; the two steps must stay in this order, or the JSON step would work
// on entity references.
std::optional<std::string> recurrence_text(const std::optional<std::string>& recurrence) {
    if (!recurrence) return std::nullopt;
    return json_string_body(*recurrence);
}

// Reminders are written inside their task, two levels deeper than the task's own tags allow for
// plain fields.
void write_reminder(ElementWriter& w, const Reminder& r) {
    w.open(6, "reminder");
    w.raw(8, "created", fmt_time(r.created));
    w.raw(8, "updated", fmt_time(r.updated));
    w.text(8, "noteLevelID", r.noteLevelID);
    w.raw(8, "reminderDate", fmt_time(r.reminderDate));
    w.text(8, "reminderDateUIOption", r.reminderDateUIOption);
    w.text(8, "timeZone", r.timeZone);
    w.raw(8, "dueDateOffset", integer(r.dueDateOffset));
    w.text(8, "reminderStatus", r.status);
    w.close(6, "reminder");
}

void write_task(ElementWriter& w, const Task& t) {
    w.open(4, "task");
    // The element names differ from some field names: the label becomes the title, and a
    // reminder's status becomes reminderStatus.
    w.text(6, "title", t.label);
    w.raw(6, "created", fmt_time(t.created));
    w.raw(6, "updated", fmt_time(t.updated));
    w.text(6, "taskStatus", t.status);
    w.raw(6, "taskFlag", flag(t.flag));
    w.text(6, "sortWeight", t.sortWeight);
    w.text(6, "noteLevelID", t.noteLevelID);
    w.text(6, "taskGroupNoteLevelID", t.taskGroupNoteLevelID);
    w.raw(6, "dueDate", fmt_time(t.dueDate));
    w.text(6, "dueDateUIOption", t.dueDateUIOption);
    w.text(6, "timeZone", t.timeZone);
    w.text(6, "recurrence", recurrence_text(t.recurrence));
    w.raw(6, "repeatAfterCompletion", flag(t.repeatAfterCompletion));
    w.raw(6, "statusUpdated", fmt_time(t.statusUpdated));
    w.raw(6, "creator", integer(t.creator));
    w.raw(6, "lastEditor", integer(t.lastEditor));
    // A task without reminders simply ends here, as there is no enclosing list element.
    for (const Reminder& reminder : t.reminders) write_reminder(w, reminder);
    w.close(4, "task");
}

void write_metadata(ElementWriter& w, const Note& note, const std::string& notebook_name) {
    const auto& s = note.__isset;
    w.open(4, "note-custom-metadata");
    w.text(6, "guid", when(s.guid, note.guid));
    w.text(6, "notebook-guid", when(s.notebookGuid, note.notebookGuid));
    // An empty notebook name leaves no line, since text omits empty values.
    w.text(6, "notebook-name", notebook_name);
    // An empty list needs its own test: its JSON text is a pair of brackets, which is not empty
    // and would be written.
    if (s.tagGuids && !note.tagGuids.empty()) w.text(6, "tag-guids", json_array_text(note.tagGuids));
    if (s.tagNames && !note.tagNames.empty()) w.text(6, "tag-names", json_array_text(note.tagNames));
    w.raw(6, "is-active", flag(when(s.active, note.active)));
    w.close(4, "note-custom-metadata");
}

}  // namespace

// Without a date the export-date attribute is left out, so the tag depends on nothing but the
// fixed application and version.
std::string enex_root_tag(std::optional<std::chrono::system_clock::time_point> export_date) {
    if (!export_date) return fmt::format("<en-export application=\"{}\" version=\"{}\">\n", kApplication, kVersion);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(export_date->time_since_epoch()).count();
    // fmt_time gives nothing only for an absent time, and millis is always present, so the result
    // can be dereferenced.
    return fmt::format("<en-export export-date=\"{}\" application=\"{}\" version=\"{}\">\n", *fmt_time(millis),
                       kApplication, kVersion);
}

// Reads the note without changing it and returns the text together with the sign whether its
// content had to be repaired. The tasks come separately and are all written, so they must already
// be those of this note.
FormattedNote NoteFormatter::format(const Note& note, const std::string& notebook_name,
                                    const std::vector<Task>& note_tasks) const {
    const auto& s = note.__isset;
    FormattedNote formatted;
    std::string& out = formatted.enex;
    std::size_t body_size = note.content.size() + 1024;
    // Base64 grows a body by a third and adds a line break for every 90 bytes; 512 covers the
    // tags. A body of 9000 bytes counts as 12000 + 100 + 512. This is only an estimate to avoid
    // repeated copying, and the string still grows if it falls short.
    for (const Resource& r : note.resources) body_size += r.data.body.size() * 4 / 3 + r.data.body.size() / 90 + 512;
    out.reserve(body_size);

    ElementWriter w(out);
    w.open(2, "note");
    // Unlike the content, the title is plain text, so forbidden characters are dropped without
    // setting content_repaired.
    w.text(4, "title", when(s.title, note.title));
    w.raw(4, "created", fmt_time(when<std::int64_t>(s.created, note.created)));
    w.raw(4, "updated", fmt_time(when<std::int64_t>(s.updated, note.updated)));
    // Each tag gets an element of its own here; the metadata below holds the same names as one
    // JSON array.
    if (s.tagNames)
        for (const std::string& tag : note.tagNames) w.text(4, "tag", tag);
    if (s.attributes) write_note_attributes(w, note.attributes);
    if (s.content) {
        // Calls repair_enml directly instead of fmt_content, which would lose the repaired flag.
        // Content that is set but empty comes back as an empty note element, while unset content
        // gives no element.
        const RepairedEnml content = repair_enml(note.content);
        formatted.content_repaired = content.repaired;
        w.block(4, "content", "content", content_block(content.text));
    }
    if (s.resources)
        for (const Resource& resource : note.resources) write_resource(w, resource);
    for (const Task& task : note_tasks) write_task(w, task);
    // The guid and the metadata are written only if the formatter was set up for them, and they
    // come last, behind resources and tasks.
    if (add_guid_) w.text(4, "guid", when(s.guid, note.guid));
    if (add_metadata_) write_metadata(w, note, notebook_name);
    w.close(2, "note");
    return formatted;
}

}  // namespace larkbox::exports
