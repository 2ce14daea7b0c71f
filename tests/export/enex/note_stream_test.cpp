/*
 * Reads notes from a database through a NoteStream and checks how far it works ahead of its
 * caller. The largest charge among the stored notes is measured first, and the budgets are set as
 * multiples of it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/enex/note_memory.h"
#include "export/enex/note_stream.h"
#include "storage/corrupt_record.h"
#include "storage/db_schema.h"
#include "storage/note_blob.h"
#include "storage/note_storage.h"
#include "storage/sqlite_storage.h"
#include "support/note_samples.h"
#include "support/temp_dir.h"

namespace larkbox::exports {
namespace {

// However many workers there are, the notes decoded ahead stay within the
// byte budget; a note larger than the whole budget still goes, alone.
TEST(NoteStream, NotesAheadAreBoundedByBytes) {
    test::TempDir dir;
    storage::initialize_db(dir / "test.db");
    storage::SqliteStorage storage(dir / "test.db");
    constexpr int kNotes = 6;
    for (int i = 0; i < kNotes; ++i) {
        evernote::edam::Note note = test::sample_note("n" + std::to_string(i), "Note " + std::to_string(i), "nb");
        // Content that does not compress, of one size, gives the notes nearly equal charges, so a
        // budget in charges translates into a number of notes.
        note.__set_content(test::incompressible_bytes(200000, static_cast<std::uint32_t>(i)));
        storage.notes().add_note(note);
    }
    std::uint64_t charge = 0;
    for (const storage::StoredNoteRow& row : storage.notes().iter_note_rows("nb"))
        charge = std::max(charge, look_ahead_charge(storage::as_bytes(row.raw_note), true));

    // The budget includes the note handed out: two charges leave room for one more, three for two
    // more.
    const struct {
        std::uint64_t budget;
        int ahead;  // notes queued beyond the one handed out
    } cases[] = {{charge / 2, 0}, {2 * charge, 1}, {3 * charge, 2}};
    ThreadPool pool(4);
    for (const auto& c : cases) {
        int queued = 0;
        NoteStream stream(
            storage.notes(), storage.notes().iter_note_rows("nb"), pool, {}, NoteFormatter(), "nb",
            [&](const std::string&) {
                // A plain int is enough only while the stream asks for tasks on the thread that
                // calls next.
                ++queued;
                return std::vector<Task>{};
            },
            {}, c.budget);
        for (int taken = 1; taken <= kNotes; ++taken) {
            const auto prepared = stream.next();
            ASSERT_TRUE(prepared);
            EXPECT_EQ(prepared->note.guid, "n" + std::to_string(taken - 1));
            EXPECT_FALSE(prepared->enex.empty());
            // With three charges, 3 notes are queued after the first is taken and all 6 after the
            // fourth.
            EXPECT_EQ(queued, std::min(kNotes, taken + c.ahead)) << "budget " << c.budget << ", note " << taken;
        }
        EXPECT_FALSE(stream.next());
    }
}

}  // namespace
}  // namespace larkbox::exports
