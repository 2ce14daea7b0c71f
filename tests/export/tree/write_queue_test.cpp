#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/thread_pool.h"
#include "export/attachment_exporter.h"
#include "export/pages/note_content_exporter.h"
#include "export/tree/staged_file.h"
#include "export/tree/write_queue.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace larkbox::exports {
namespace {

namespace fs = std::filesystem;
using evernote::edam::Note;
using evernote::edam::Resource;

Note titled(const std::string& guid, const std::string& title, const std::string& body) {
    Note n;
    n.__set_guid(guid);
    n.__set_title(title);
    n.__set_content("<en-note><div>" + guid + "</div></en-note>");
    n.__set_created(1614816000000);
    Resource r;
    r.__set_mime("image/png");
    evernote::edam::Data data;
    data.__set_body(body);
    data.__set_bodyHash(body.substr(0, 8));
    r.__set_data(data);
    evernote::edam::ResourceAttributes attributes;
    attributes.__set_fileName("shot.png");
    r.__set_attributes(attributes);
    n.__set_resources({r});
    return n;
}

std::map<std::string, std::string> tree_files(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = test::read_file(entry.path());
    return files;
}

// Holds the pool's only worker until released, so that every write queued
// meanwhile is still to be done when the next note is decided on.
class HeldPool {
public:
    HeldPool() : pool_(1) {
        pool_.submit([held = release_.get_future().share()] { held.wait(); });
    }
    ~HeldPool() { release(); }
    void release() {
        if (!released_) release_.set_value();
        released_ = true;
    }
    ThreadPool& pool() { return pool_; }

private:
    std::promise<void> release_;
    bool released_ = false;
    ThreadPool pool_;
};

Note without_guid(const std::string& title, const std::string& text) {
    Note n;
    n.__set_title(title);
    n.__set_content("<en-note><div>" + text + "</div></en-note>");
    return n;
}

// Notes of one title whose files are not written yet still get names of
// their own, as they would one after the other; a shared asset is placed
// once; of two notes without guid of one title, the first one's files stay.
TEST(WriteQueue, PendingFilesCountAsExistingForTheNextNotes) {
    test::TempDir dir;
    const std::vector<Note> notes = {titled("11111111-a", "Same", "BODY-ONE"), titled("22222222-b", "Same", "BODY-TWO"),
                                     titled("33333333-c", "Same", "BODY-ONE"), without_guid("Plain", "first"),
                                     without_guid("Plain", "second")};
    const auto export_all = [&](const fs::path& root, WriteQueue* queue) {
        AttachmentExporter attachments(root, false, false);
        NoteContentExporter md(root / "md", false, false);
        NoteContentExporter html(root / "html", false, false);
        if (queue) {
            attachments.write_through(*queue);
            md.write_through(*queue);
            html.write_through(*queue);
        }
        for (const Note& n : notes) {
            attachments.export_note(n, "Work", std::nullopt);
            md.export_note(n, "Work", std::nullopt, false, true);
            html.export_note(n, "Work", std::nullopt, true, false);
        }
        return html.stats.notes_written;
    };
    HeldPool held;
    WriteQueue queue(held.pool(), 1 << 30);
    EXPECT_EQ(export_all(dir / "queued", &queue), 4);
    EXPECT_FALSE(fs::exists(dir / "queued/html/Notebooks/Work/Same.html"));  // still held
    held.release();
    queue.finish();
    EXPECT_EQ(export_all(dir / "in-turn", nullptr), 4);
    const auto queued = tree_files(dir / "queued");
    EXPECT_EQ(queued, tree_files(dir / "in-turn"));
    EXPECT_TRUE(queued.contains("html/Notebooks/Work/Same_22222222.html"));
    EXPECT_NE(queued.at("md/Notebooks/Work/Plain.md").find("first"), std::string::npos);
}

// Jobs not yet done never hold more bytes than the budget (one job larger
// than the budget goes alone); failures come back to the caller.
TEST(WriteQueue, BoundedByBytesAndFailuresReachTheCaller) {
    test::TempDir dir;
    ThreadPool pool(2);
    constexpr std::uint64_t kJobBytes = 64 << 10;
    const struct {
        std::uint64_t budget;
        int most_ahead;
    } cases[] = {{kJobBytes / 2, 1}, {3 * kJobBytes, 3}};
    for (const auto& c : cases) {
        WriteQueue queue(pool, c.budget);
        std::atomic<int> undone = 0;
        int most = 0;
        for (int i = 0; i < 40; ++i) {
            const fs::path path = dir / ("file" + std::to_string(i));
            ++undone;
            queue.submit(path, kJobBytes, [&undone, path] {
                StagedFile file(path);
                file.write(std::string(kJobBytes, 'x'));
                file.commit();
                --undone;
            });
            EXPECT_TRUE(queue.pending(path));
            most = std::max(most, undone.load());
        }
        queue.finish();
        EXPECT_LE(most, c.most_ahead) << c.budget;
        EXPECT_EQ(undone, 0);
        EXPECT_FALSE(queue.pending(dir / "file0"));
    }
    WriteQueue queue(pool);
    queue.submit(dir / "broken", 1, [] { throw std::runtime_error("disk full"); });
    EXPECT_THROW(queue.finish(), std::runtime_error);
    queue.finish();  // reported once
}

// Writes are handed to the workers a few at a time: those still gathered
// when the run waits, or ends, are done all the same.
TEST(WriteQueue, GatheredWritesAreDoneByFinishAndByTheQueuesEnd) {
    test::TempDir dir;
    ThreadPool pool(2);
    for (const bool finish : {true, false}) {
        std::mutex mutex;
        std::set<int> done;
        const auto all_done = [&] {
            const std::lock_guard lock(mutex);
            return done == std::set<int>{0, 1, 2};
        };
        {
            WriteQueue queue(pool);
            for (int i = 0; i < 3; ++i)
                queue.submit(dir / std::to_string(i), 1, [&, i] {
                    const std::lock_guard lock(mutex);
                    done.insert(i);
                });
            if (finish) {
                queue.finish();
                EXPECT_TRUE(all_done());
            }
        }
        EXPECT_TRUE(all_done()) << finish;
    }
}

}  // namespace
}  // namespace larkbox::exports
