#include "fake-service/faults.h"

#include <stdexcept>

namespace larkbox::fake {

namespace {

// A single name becomes a set of one, and repeated names in a list collapse. A list element that
// is not a string raises a JSON exception, which replace turns into std::invalid_argument.
std::set<std::string> names(const nlohmann::json& value) {
    if (value.is_string()) return {value.get<std::string>()};
    if (value.is_array()) return value.get<std::set<std::string>>();
    throw std::invalid_argument("expected a name or a list of names, got " + value.dump());
}

Faults::NoteFault note_fault_named(const std::string& name) {
    if (name == "reset") return Faults::NoteFault::reset;
    if (name == "malformed_reply") return Faults::NoteFault::malformed_reply;
    if (name == "system_error") return Faults::NoteFault::system_error;
    if (name == "cut_short") return Faults::NoteFault::cut_short;
    // The value says only that the note stalls; that it does so once is kept in State::stall_once.
    if (name == "stall_once") return Faults::NoteFault::stall;
    throw std::invalid_argument("unknown note fault \"" + name + "\"");
}

}  // namespace

Faults::State Faults::parse(const nlohmann::json& faults) {
    if (!faults.is_object()) throw std::invalid_argument("faults must be a JSON object");
    State state;
    for (const auto& [key, value] : faults.items()) {
        if (key == "reset_first")
            state.reset_first = value.get<int>();
        else if (key == "malformed_reply")
            state.malformed_reply = names(value);
        else if (key == "invalid_utf8_titles")
            state.invalid_utf8_titles = value.get<bool>();
        else if (key == "rate_limit")
            state.rate_limit =
                RateLimit{value.at("method").get<std::string>(), value.value("seconds", 60), value.value("after", 0),
                          value.contains("times") ? std::optional<int>(value.at("times").get<int>()) : std::nullopt};
        else if (key == "system_error")
            state.system_error = names(value);
        else if (key == "hold")
            state.held = names(value);
        else if (key == "unreachable") {
            const std::string mode = value.at("mode").get<std::string>();
            if (mode != "refuse" && mode != "silent")
                throw std::invalid_argument("unknown unreachable mode \"" + mode + "\"");
            state.unreachable = {mode == "refuse" ? Outage::refuse : Outage::silent, value.value("after", 0)};
        } else if (key == "inaccessible_linked_notebook")
            state.inaccessible = names(value);
        else if (key == "unlisted_linked_notebook")
            state.unlisted = names(value);
        else if (key == "refused_linked_notebook")
            state.refused = names(value);
        else if (key == "vanishing_linked_notebook")
            state.vanishing = names(value);
        else if (key == "stalled_sync_chunks")
            state.stalled_sync_chunks = value.get<bool>();
        else if (key == "event_stream")
            state.event_stream = parse_event_stream(value);
        else if (key == "expire_tokens")
            state.expire_tokens = value.get<bool>();
        else if (key == "oauth_decline")
            state.oauth_decline = value.get<bool>();
        else if (key == "oauth_page")
            state.oauth_page = value.get<int>();
        else if (key == "single_notebook_counts")
            state.single_notebook_counts = value.get<bool>();
        else if (key == "note_faults")
            for (const auto& [guid, fault] : value.items()) {
                state.note_faults[guid] = note_fault_named(fault.get<std::string>());
                if (state.note_faults[guid] == NoteFault::stall) state.stall_once.insert(guid);
            }
        else
            throw std::invalid_argument("unknown fault \"" + key + "\"");
    }
    return state;
}

Faults::EventStreamFault Faults::parse_event_stream(const nlohmann::json& value) {
    using Kind = EventStreamFault::Kind;
    if (value == "comments_only") return {Kind::comments_only, 0};
    if (value == "endless_line") return {Kind::endless_line, 0};
    // Exactly one key is accepted, so {"deep_item": 50} gives amount 50, while an object naming
    // both kinds is refused.
    if (value.is_object() && value.size() == 1) {
        if (value.contains("deep_item")) return {Kind::deep_item, value.at("deep_item").get<int>()};
        if (value.contains("drop_after_batches"))
            return {Kind::drop_after_batches, value.at("drop_after_batches").get<int>()};
    }
    throw std::invalid_argument("unknown event stream fault " + value.dump());
}

void Faults::replace(const nlohmann::json& faults) {
    // Parsing into a local first leaves the current faults untouched if it throws, and keeps the
    // mutex free meanwhile.
    State state;
    try {
        state = parse(faults);
    } catch (const nlohmann::json::exception& e) {
        throw std::invalid_argument(std::string("faults not understood: ") + e.what());
    }
    std::lock_guard lock(mutex_);
    // The new State starts afresh: posting the same JSON again restores the counts, arms
    // "stall_once" again and forgets which linked notebooks have vanished.
    state_ = std::move(state);
    source_ = faults;
}

nlohmann::json Faults::to_json() const {
    std::lock_guard lock(mutex_);
    nlohmann::json current = source_;
    if (current.contains("reset_first")) current["reset_first"] = state_.reset_first;
    if (current.contains("unreachable")) current["unreachable"]["after"] = state_.unreachable.after;
    if (current.contains("rate_limit") && state_.rate_limit) {
        current["rate_limit"]["after"] = state_.rate_limit->after;
        if (state_.rate_limit->times) current["rate_limit"]["times"] = *state_.rate_limit->times;
    }
    return current;
}

bool Faults::take_reset() {
    std::lock_guard lock(mutex_);
    if (state_.reset_first <= 0) return false;
    --state_.reset_first;
    return true;
}

Faults::Outage Faults::take_outage() {
    std::lock_guard lock(mutex_);
    auto& outage = state_.unreachable;
    if (outage.mode == Outage::none) return Outage::none;
    if (outage.after > 0) {
        --outage.after;
        return Outage::none;
    }
    return outage.mode;
}

bool Faults::malformed_reply(const std::string& method) const {
    std::lock_guard lock(mutex_);
    return state_.malformed_reply.count(method) > 0;
}

// Returns the seconds to report, or nothing if the call may pass. With after 2 and times 1, the
// first two calls of the method use up `after`, the third is limited, and later ones find `times`
// at 0 and pass. Calls of other methods change neither count.
std::optional<int> Faults::take_rate_limit(const std::string& method) {
    std::lock_guard lock(mutex_);
    auto& limit = state_.rate_limit;
    if (!limit || limit->method != method) return std::nullopt;
    if (limit->after > 0) {
        --limit->after;
        return std::nullopt;
    }
    if (limit->times) {
        if (*limit->times <= 0) return std::nullopt;
        --*limit->times;
    }
    return limit->seconds;
}

bool Faults::system_error(const std::string& method) const {
    std::lock_guard lock(mutex_);
    return state_.system_error.count(method) > 0;
}

bool Faults::held(const std::string& method) const {
    std::lock_guard lock(mutex_);
    return state_.held.count(method) > 0;
}

bool Faults::invalid_utf8_titles() const {
    std::lock_guard lock(mutex_);
    return state_.invalid_utf8_titles;
}

bool Faults::inaccessible(const std::string& linked_notebook_guid) const {
    std::lock_guard lock(mutex_);
    return state_.inaccessible.count(linked_notebook_guid) > 0;
}

bool Faults::tokens_expired() const {
    std::lock_guard lock(mutex_);
    return state_.expire_tokens;
}

bool Faults::oauth_decline() const {
    std::lock_guard lock(mutex_);
    return state_.oauth_decline;
}

bool Faults::single_notebook_counts() const {
    std::lock_guard lock(mutex_);
    return state_.single_notebook_counts;
}

std::optional<int> Faults::oauth_page() const {
    std::lock_guard lock(mutex_);
    return state_.oauth_page;
}

bool Faults::unlisted(const std::string& linked_notebook_guid) const {
    std::lock_guard lock(mutex_);
    return state_.unlisted.count(linked_notebook_guid) > 0;
}

bool Faults::refused(const std::string& linked_notebook_guid) const {
    std::lock_guard lock(mutex_);
    return state_.refused.count(linked_notebook_guid) > 0;
}

bool Faults::stalled_sync_chunks() const {
    std::lock_guard lock(mutex_);
    return state_.stalled_sync_chunks;
}

// Returns a copy, so a caller can go on using it while the fault set is replaced.
Faults::EventStreamFault Faults::event_stream() const {
    std::lock_guard lock(mutex_);
    return state_.event_stream;
}

// Does not count the call, so a "stall_once" note still reports stall here after its stall has
// been used.
Faults::NoteFault Faults::note_fault(const std::string& note_guid) const {
    std::lock_guard lock(mutex_);
    const auto it = state_.note_faults.find(note_guid);
    return it == state_.note_faults.end() ? NoteFault::none : it->second;
}

Faults::NoteFault Faults::take_note_fault(const std::string& note_guid) {
    std::lock_guard lock(mutex_);
    const auto it = state_.note_faults.find(note_guid);
    if (it == state_.note_faults.end()) return NoteFault::none;
    // erase returns 1 the first time and 0 afterwards, so only the first call sees the stall.
    // Other note faults skip this check and come back on every call.
    if (it->second == NoteFault::stall && !state_.stall_once.erase(note_guid)) return NoteFault::none;
    return it->second;
}

bool Faults::take_vanished(const std::string& linked_notebook_guid) {
    std::lock_guard lock(mutex_);
    if (!state_.vanishing.count(linked_notebook_guid)) return false;
    // insert reports true when the guid is new, so the first chunk returns false and is answered,
    // and the second returns true. Guids not listed as vanishing have already returned above and
    // never enter `vanished`.
    return !state_.vanished.insert(linked_notebook_guid).second;
}

bool Faults::vanished(const std::string& linked_notebook_guid) const {
    std::lock_guard lock(mutex_);
    return state_.vanished.count(linked_notebook_guid) > 0;
}

}  // namespace larkbox::fake
