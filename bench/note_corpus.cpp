/*
 * Builds notes out of a generator with a fixed seed, so the same shape gives the same notes run
 * after run and timings can be compared. make_note_corpus passes one Random by reference through
 * all the helpers, and each title, text, hash and attachment takes its draws from it in turn.
 * Adding, dropping or moving a draw therefore changes everything generated after it. Text notes
 * come first, and the notes with attachments carry on their numbering, so no guid appears twice.
 */
#include "note_corpus.h"

#include <array>
#include <cstdint>
#include <string>

namespace larkbox::bench {

namespace {

using namespace evernote::edam;

// A xorshift generator: a state of zero would yield zero for ever, and the + 1 keeps seed 0 away
// from it by starting at 1.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    // Gives 0 to bound - 1; bound must not be zero, as it is the divisor.
    size_t below(size_t bound) { return static_cast<size_t>(next() % bound); }

private:
    std::uint64_t state_;
};

std::string prose(Random& random, size_t words) {
    static constexpr std::array<const char*, 16> kWords{"meeting",  "notes", "the",    "project", "budget", "review",
                                                        "tomorrow", "and",   "with",   "client",  "draft",  "plan",
                                                        "größe",    "café",  "update", "list"};
    std::string text;
    for (size_t i = 0; i < words; ++i) {
        text += kWords[random.below(kWords.size())];
        // Every twelfth word closes a div and opens the next, so longer prose must stand inside an
        // open div, as in base_note's content. The three words of a title never reach the break.
        text += i % 12 == 11 ? ".</div><div>" : " ";
    }
    return text;
}

std::string noise(Random& random, size_t size) {
    std::string bytes(size, '\0');
    // Each draw fills eight bytes, lowest byte first; a size of 10 takes two draws and uses two
    // bytes of the second.
    for (size_t i = 0; i < size; i += 8) {
        const std::uint64_t word = random.next();
        for (size_t j = 0; j < 8 && i + j < size; ++j) bytes[i + j] = static_cast<char>((word >> (8 * j)) & 0xFF);
    }
    return bytes;
}

Note base_note(Random& random, size_t index) {
    Note note;
    note.__set_guid("note-" + std::to_string(index));
    note.__set_title("Note " + std::to_string(index) + " " + prose(random, 3));
    note.__set_content("<?xml version=\"1.0\" encoding=\"UTF-8\"?><en-note><div>" +
                       prose(random, 200 + random.below(600)) + "</div></en-note>");
    note.__set_contentHash(noise(random, 16));
    note.__set_contentLength(static_cast<std::int32_t>(note.content.size()));
    // In milliseconds: the dates start on 14 July 2017 (UTC) and spread over 2^30 ms, about 12.4
    // days.
    note.__set_created(1500000000000 + static_cast<std::int64_t>(random.below(1u << 30)));
    note.__set_updated(note.created + 1000);
    note.__set_active(true);
    note.__set_updateSequenceNum(static_cast<std::int32_t>(index + 100));
    note.__set_notebookGuid("notebook-" + std::to_string(index % 7));
    note.__set_tagGuids({"tag-1", "tag-2"});
    note.__set_tagNames({"work", "ideas"});
    NoteAttributes attributes;
    attributes.__set_author("someone@example.com");
    attributes.__set_source("desktop.mac");
    attributes.__set_latitude(52.52);
    note.__set_attributes(attributes);
    return note;
}

Resource attachment(Random& random, size_t bytes, size_t index) {
    Data data;
    data.__set_body(noise(random, bytes));
    data.__set_size(static_cast<std::int32_t>(bytes));
    data.__set_bodyHash(noise(random, 16));
    ResourceAttributes attributes;
    attributes.__set_fileName("scan-" + std::to_string(index) + ".jpg");
    attributes.__set_attachment(true);
    Resource resource;
    resource.__set_guid("res-" + std::to_string(index));
    resource.__set_data(data);
    resource.__set_mime("image/jpeg");
    resource.__set_attributes(attributes);
    return resource;
}

}  // namespace

std::vector<Note> make_note_corpus(const CorpusShape& shape) {
    Random random(42);
    std::vector<Note> notes;
    for (size_t i = 0; i < shape.text_notes; ++i) notes.push_back(base_note(random, i));
    for (size_t i = 0; i < shape.attachment_notes; ++i) {
        Note note = base_note(random, shape.text_notes + i);
        note.__set_resources({attachment(random, shape.attachment_bytes, i)});
        notes.push_back(std::move(note));
    }
    return notes;
}

}  // namespace larkbox::bench
