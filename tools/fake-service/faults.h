#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

namespace larkbox::fake {

// Misbehaviour on request. Set as a whole from a JSON object (start flag
// --faults or POST /_fake/faults); an empty object clears everything:
//   "reset_first": k                 the next k EDAM requests lose their connection unanswered
//   "malformed_reply": "M" | [...]   calls of method M get garbage bytes as the reply
//   "invalid_utf8_titles": true      note titles start with the bytes FF FE
//   "rate_limit": {"method", "seconds", "after"?, "times"?}   RATE_LIMIT_REACHED for calls of M once
//                                    `after` of them (default 0) have passed; every call, or the next `times`
//   "note_faults": {"GUID": "reset" | "malformed_reply" | "system_error" | "cut_short" | "stall_once"}
//                                    every getNote of that note loses its connection, gets garbage, gets
//                                    INTERNAL_ERROR, or gets half its reply before the connection closes;
//                                    "stall_once": the first getNote of it gets nothing until the client
//                                    leaves (at most a minute), later ones their reply
//   "system_error": "M" | [...]      EDAMSystemException INTERNAL_ERROR for method M
//   "hold": "M" | [...]              calls of method M get nothing while this fault stands; once the faults
//                                    are replaced without it they are answered as usual (a client that
//                                    leaves first, or a minute, ends the call unanswered), so a test has a
//                                    run under way for as long as it needs
//   "inaccessible_linked_notebook": "GUID" | [...]   EDAMNotFoundException for that linked notebook
//   "unlisted_linked_notebook": "GUID" | [...]       listLinkedNotebooks leaves that linked notebook out
//   "refused_linked_notebook": "GUID" | [...]        authenticateToSharedNotebook alone answers
//                                    EDAMNotFoundException for it (paging still works)
//   "vanishing_linked_notebook": "GUID" | [...]     answers one sync chunk of that linked notebook, then
//                                    EDAMNotFoundException for every call about it, as when a share ends mid-sync
//   "stalled_sync_chunks": true      getFilteredSyncChunk answers chunks that end where they began
//   "event_stream": KIND             the sync-event stream misbehaves: "comments_only" (keep-alive comments
//                                    and nothing else), "endless_line" (one data line that never ends),
//                                    {"deep_item": N} (first a batch whose item nests N levels deep),
//                                    {"drop_after_batches": N} (ends after N "sync" events, no "complete")
//                                    The first two run until the client leaves, at most a minute.
//   "unreachable": {"mode": "refuse" | "silent", "after"?: k}
//                                    once `after` more EDAM requests (default 0) have been answered, the
//                                    service goes away: "refuse" closes every EDAM connection at once with a
//                                    reset, "silent" accepts and never answers (until the client leaves, at most
//                                    a minute). The control API keeps working; clearing the faults brings it back.
//   "expire_tokens": true            every token counts as expired
//   "oauth_decline": true            the authorization page sends the user back without a token
//   "single_notebook_counts": true   findNoteCounts counts the first notebook only, as for a consumer key
//                                    that sees one notebook
//   "oauth_page": STATUS             the OAuth endpoint answers every call with a web page (text/html)
//                                    and that HTTP status, as a proxy or a login portal would
// Unknown keys are refused, so that a typing error does not pass silently.
class Faults {
public:
    void replace(const nlohmann::json& faults);  // throws std::invalid_argument
    nlohmann::json to_json() const;

    bool take_reset();
    enum class Outage { none, refuse, silent };
    // The outage for this EDAM request, counting it toward "after".
    Outage take_outage();
    bool malformed_reply(const std::string& method) const;
    std::optional<int> take_rate_limit(const std::string& method);
    bool system_error(const std::string& method) const;
    bool held(const std::string& method) const;
    bool invalid_utf8_titles() const;
    bool inaccessible(const std::string& linked_notebook_guid) const;
    bool tokens_expired() const;
    bool oauth_decline() const;
    std::optional<int> oauth_page() const;
    bool single_notebook_counts() const;
    bool unlisted(const std::string& linked_notebook_guid) const;
    bool refused(const std::string& linked_notebook_guid) const;
    bool stalled_sync_chunks() const;
    struct EventStreamFault {
        enum class Kind { none, comments_only, endless_line, deep_item, drop_after_batches } kind = Kind::none;
        int amount = 0;
    };
    EventStreamFault event_stream() const;
    enum class NoteFault { none, reset, malformed_reply, system_error, cut_short, stall };
    NoteFault note_fault(const std::string& note_guid) const;
    // As note_fault, counting the call: a "stall_once" note stalls on its first call only.
    NoteFault take_note_fault(const std::string& note_guid);
    // Counts a sync chunk answered for the linked notebook: true when a
    // vanishing one has already had its chunk.
    bool take_vanished(const std::string& linked_notebook_guid);
    // True once a vanishing linked notebook has answered its chunk.
    bool vanished(const std::string& linked_notebook_guid) const;

private:
    struct RateLimit {
        std::string method;
        int seconds = 0;
        int after = 0;
        std::optional<int> times;
    };
    struct Unreachable {
        Outage mode = Outage::none;
        int after = 0;
    };
    struct State {
        int reset_first = 0;
        Unreachable unreachable;
        std::set<std::string> malformed_reply;
        bool invalid_utf8_titles = false;
        std::optional<RateLimit> rate_limit;
        std::set<std::string> system_error;
        std::set<std::string> held;
        std::set<std::string> inaccessible;
        std::set<std::string> unlisted;
        std::set<std::string> refused;
        bool stalled_sync_chunks = false;
        EventStreamFault event_stream;
        bool expire_tokens = false;
        bool oauth_decline = false;
        std::optional<int> oauth_page;
        bool single_notebook_counts = false;
        std::map<std::string, NoteFault> note_faults;
        std::set<std::string> stall_once;
        std::set<std::string> vanishing;
        std::set<std::string> vanished;
    };
    static State parse(const nlohmann::json& faults);
    static EventStreamFault parse_event_stream(const nlohmann::json& value);

    mutable std::mutex mutex_;
    State state_;
    nlohmann::json source_ = nlohmann::json::object();
};

}  // namespace larkbox::fake
