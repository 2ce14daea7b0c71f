/*
 * Turns a note guid into an encoded note ready for storing, on a pool thread and within a shared
 * memory budget. A call to the worker waits for room, picks the calling thread's own client,
 * downloads with retries, encodes, and drops the bodies. The note's share of the budget, and the
 * oversize slot if it has one, travel with the result until the storing thread gives them back.
 * expect_notes and set_service_watch have to run before the pool does, because the members they
 * fill are read without a lock.
 */
#include "sync/note_client_worker.h"

#include <exception>
#include <utility>

#include <fmt/format.h>

#include "common/interrupt.h"
#include "common/log.h"
#include "search/note_text.h"
#include "service/curl_thrift_transport.h"
#include "storage/note_blob.h"

namespace larkbox::sync {

namespace {

using evernote::edam::EDAMErrorCode;
using evernote::edam::EDAMSystemException;
using evernote::edam::Note;

Logger logger() { return get_logger("note_synchronizer"); }

// Bodies are dropped once encoded: the storing thread needs only the row's
// columns, and the budget keeps counting the note until it is stored.
void keep_row_fields_only(Note& note) {
    // Moving a fresh note over the old one lets go of the content and resources together with the
    // old object; the setters also mark the four fields as present.
    Note row;
    row.__set_guid(note.guid);
    row.__set_title(note.title);
    row.__set_notebookGuid(note.notebookGuid);
    row.__set_active(note.active);
    note = std::move(row);
}

}  // namespace

NoteClientWorker::NoteClientWorker(std::string token, std::string backend, int network_error_retry_count,
                                   int max_chunk_results, std::int64_t download_cache_memory_limit,
                                   std::optional<std::string> cafile, StopToken run_stop)
    : run_stop_(std::move(run_stop)),
      token_(std::move(token)),
      backend_(std::move(backend)),
      network_error_retry_count_(network_error_retry_count),
      max_chunk_results_(max_chunk_results),
      cafile_(std::move(cafile)),
      memory_manager_(download_cache_memory_limit) {}

DownloadedNote NoteClientWorker::operator()(const std::string& note_guid,
                                            const std::optional<service::NotebookAuth>& auth, int attempts) {
    memory_manager_.wait_till_enough_memory([this] { return stop_requested(); });
    // The wait is given the stop check too, so its return alone does not prove that there is room.
    if (stop_requested()) throw WorkerStoppedError();
    OversizeSlotHold oversize(memory_manager_);
    if (oversize_notes_.contains(note_guid) && !oversize.acquire([this] { return stop_requested(); }))
        throw WorkerStoppedError();

    // A note of the user's own account comes without auth and gets the worker's token with an
    // empty shard, which client_for takes as "not shared".
    EvernoteClientSync& client = client_for(auth.value_or(service::NotebookAuth{token_, ""}));
    DownloadedNote downloaded;
    downloaded.note = download_note(client, note_guid, attempts);
    // Checked before the size is added to the budget, so a refused note leaves nothing to give
    // back.
    if (downloaded.note.resources.size() > storage::MAX_NOTE_RESOURCES)
        throw NoteRefusedError(fmt::format(
            "Note '{}' [{}] has {} attachments, more than the {} a note can hold; it is not stored and stays queued.",
            downloaded.note.title, note_guid, downloaded.note.resources.size(), storage::MAX_NOTE_RESOURCES));
    // Measured while the bodies are still there: the storing thread later subtracts exactly this
    // number.
    downloaded.size = get_note_size(downloaded.note);
    memory_manager_.add_note_size(downloaded.note);
    memory_manager_.report_memory();
    // The blob and the search document are both made from the full note, so they must come before
    // the bodies are dropped.
    downloaded.blob = encode(downloaded.note);
    downloaded.search_document = search::search_document(downloaded.note);
    keep_row_fields_only(downloaded.note);
    downloaded.holds_oversize_slot = oversize.hand_over();
    return downloaded;
}

void NoteClientWorker::expect_notes(const std::vector<storage::NoteForSync>& queue) {
    // A note whose size is not known is not listed and downloads without the oversize slot.
    for (const storage::NoteForSync& note : queue)
        if (note.size && memory_manager_.is_oversize(*note.size)) oversize_notes_.insert(note.guid);
}

std::string NoteClientWorker::encode(const Note& note) {
    const storage::NoteBlobEncoder encoder(note);
    const auto memory = static_cast<std::int64_t>(encoder.encoder_memory());
    if (!memory_manager_.acquire_encoder_memory(memory, [this] { return stop_requested(); }))
        throw WorkerStoppedError();
    // Created only after the memory was granted, so the throw above has nothing to return.
    const EncoderMemoryHold hold(memory_manager_, memory);
    return encoder.encode();
}

// Only errors that reach the last handler are tried again; the handlers before it end the loop at
// once. With attempts = 5, five such errors give five debug entries and then one
// NoteDownloadError, which costs the run this note only.
Note NoteClientWorker::download_note(EvernoteClientSync& client, const std::string& note_id, int attempts) const {
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (stop_requested()) throw WorkerStoppedError();
        try {
            return client.get_note(note_id);
        } catch (const InterruptedError&) {
            // The client saw the stop in one of its waits.
            throw WorkerStoppedError();
        } catch (const service::ServiceUnreachableError&) {
            // The whole run ends: no other note would get through either.
            throw;
        } catch (const EDAMSystemException& e) {
            // A rate limit leaves unchanged, since the storing thread ends the whole download on
            // it; other system errors become a failure of this one note.
            if (e.errorCode == EDAMErrorCode::RATE_LIMIT_REACHED) throw;
            throw NoteDownloadError(
                fmt::format("Remote server returned system error ({} - {}) while downloading note [{}]",
                            evernote::edam::to_string(e.errorCode), e.message, note_id));
        } catch (const service::ReplyTooLargeError& e) {
            throw NoteDownloadError(fmt::format("{} (note [{}])", e.what(), note_id));
        } catch (...) {
            logger().log_with_trace(
                LogLevel::debug,
                fmt::format("Remote server returned bad data while downloading note [{}], retrying...", note_id),
                std::current_exception());
        }
    }
    throw NoteDownloadError(
        fmt::format("Failed to download note [{}] after {} attempt{}!", note_id, attempts, attempts == 1 ? "" : "s"));
}

EvernoteClientSync& NoteClientWorker::client_for(const service::NotebookAuth& auth) {
    ClientMap* mine = nullptr;
    {
        // Map nodes keep their address when other threads insert, so the pointer stays good after
        // the lock is released, and a slow client construction holds up nobody.
        const std::lock_guard lock(clients_lock_);
        mine = &clients_[std::this_thread::get_id()];
    }
    const std::string client_id = auth.shard + auth.token;
    auto& client = (*mine)[client_id];
    if (!client) {
        client = std::make_unique<EvernoteClientSync>(backend_, auth.token, network_error_retry_count_, cafile_,
                                                      max_chunk_results_);
        // A stopped download must not sit out the retries of its transport.
        client->set_stop_check([this] { return stop_requested() || run_stop_.requested(); });
        client->set_service_watch(watch_);
        if (!auth.shard.empty()) {
            client->set_shard(auth.shard);
            client->set_shared_mode(true);
        }
    }
    return *client;
}

std::vector<std::vector<std::string>> NoteClientWorker::client_ids_by_thread() const {
    const std::lock_guard lock(clients_lock_);
    std::vector<std::vector<std::string>> ids;
    for (const auto& [thread, map] : clients_) {
        auto& row = ids.emplace_back();
        for (const auto& [id, client] : map) row.push_back(id);
    }
    return ids;
}

}  // namespace larkbox::sync
