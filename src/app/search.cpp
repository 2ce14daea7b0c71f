/*
 * Searches the notes of a local database for the command line and writes one line for each hit,
 * either as readable text or as a JSON object. The operations open the storage first and then take
 * the database lock, which they hold until they return. find_notes also checks the database
 * version and sees to the search index before it queries, and search only formats what it gets
 * back. Errors about the search words become ProgramTerminatedError with the same message.
 */
#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/database_lock.h"
#include "app/open_database.h"
#include "app/operations.h"
#include "common/clock.h"
#include "common/errors.h"
#include "common/iso_datetime.h"
#include "common/json_text.h"
#include "common/log.h"
#include "common/output.h"
#include "common/utf8.h"
#include "export/pages/note_date_text.h"
#include "search/index_upkeep.h"
#include "search/match_count.h"
#include "search/note_search.h"
#include "search/query_conditions.h"

namespace larkbox::app {

namespace {

// A title or name of any length shows this many bytes at most, so that a
// result stays a line (the snippet is bounded where it is made).
constexpr std::size_t MAX_FIELD_BYTES = 200;

// The text on one line, its other control characters escaped as the log
// and `manage list` escape them: a name or note text from the service can
// neither break the line nor drive the terminal.
std::string one_line(std::string text) {
    // The limit counts bytes of the raw text, so the ellipsis added here and the escapes added
    // below come on top of it.
    if (text.size() > MAX_FIELD_BYTES) {
        text.resize(utf8_cut_length(text, MAX_FIELD_BYTES));
        text += "\u2026";
    }
    // Breaks and tabs become spaces before the escaping, so they read as plain gaps: "a\tb" turns
    // into "a b".
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    return escape_control_characters(text);
}

std::string notebook_text(const search::SearchResult& result) {
    std::string text = result.notebook.empty() ? "Unknown notebook" : result.notebook;
    // Notebook "Plans" in stack "Work", with the note in the trash, reads "Plans (Work) [trash]".
    if (!result.stack.empty()) text += " (" + result.stack + ")";
    if (result.in_trash) text += " [trash]";
    return text;
}

std::string result_line(const search::SearchResult& result) {
    // Each field is cleaned on its own before joining, so the length limit applies to a field and
    // a long title cannot push out the date or the snippet.
    return fmt::format("{} | {} | {} | {}\n", one_line(result.title), one_line(notebook_text(result)),
                       exports::format_note_date(result.updated), one_line(search::marked_snippet(result.snippet)));
}

std::string result_json_line(const search::SearchResult& result) {
    nlohmann::ordered_json parts = nlohmann::ordered_json::array();
    // The inner braces hold pairs with string keys, so each part becomes an object such as
    // {"text":"plan","match":true}. A reader of the JSON can thus find the matches without parsing
    // the marks in "snippet".
    for (const auto& part : result.snippet) parts.push_back({{"text", part.text}, {"match", part.match}});
    const TimePoint updated{std::chrono::milliseconds(result.updated)};
    // ordered_json keeps the keys in the order written here, where plain json would sort them by
    // name. Unlike the text line, the values are not shortened.
    const nlohmann::ordered_json line = {
        {"guid", result.guid},         {"title", result.title},
        {"notebook", result.notebook}, {"stack", result.stack},
        {"trash", result.in_trash},    {"updated", format_iso_datetime(updated, std::chrono::seconds(0))},
        {"tags", result.tags},         {"snippet", search::marked_snippet(result.snippet)},
        {"snippet_parts", parts},
    };
    JsonTextOptions options;
    options.ensure_ascii = false;
    return dump_json_text(line, options) + "\n";
}

std::string joined_words(const std::vector<std::string>& words) {
    std::string query;
    // The space goes in only once something is there: "red" and "car" give "red car", and no words
    // give an empty query.
    for (const std::string& word : words) query += (query.empty() ? "" : " ") + word;
    return query;
}

}  // namespace

std::vector<search::SearchResult> find_notes(const SearchArgs& args) {
    // Locals are destroyed in reverse order, so the lock object goes before the storage, on a
    // normal return and on an exception alike.
    const storage::SqliteStorage storage = get_storage(args.database);
    const DatabaseLock lock(args.database, args.stop);
    // This comes before the index upkeep, so that a database refused here has not been written to
    // by it.
    raise_on_old_database_version(storage);
    // A database that cannot be written takes the other path, and the note about slower searching
    // is logged only when prepare_search_without_writing returns true.
    if (!storage.db()->can_write()) {
        if (search::prepare_search_without_writing(storage, args.stop))
            get_logger("cli_app").info(
                "The database cannot be written here, so its search index cannot be kept up to date; searching "
                "without it, which is slower.");
    } else {
        search::bring_search_index_up_to_date(storage, args.stop);
    }
    try {
        // Only the three errors about the search words are translated below; other exceptions pass
        // to the caller unchanged.
        return search::search_notes(storage, {.query = joined_words(args.words),
                                              .notebooks = args.notebooks,
                                              .tags = args.tags,
                                              .include_trash = args.include_trash,
                                              .limit = args.limit,
                                              .stop = args.stop});
    } catch (const search::NoSearchWordsError& e) {
        throw ProgramTerminatedError(e.what());
    } catch (const search::TooManySearchTermsError& e) {
        throw ProgramTerminatedError(e.what());
    } catch (const search::BadSearchTermError& e) {
        throw ProgramTerminatedError(e.what());
    }
}

std::int64_t count_note_matches(const SearchArgs& args, std::int64_t cap) {
    const storage::SqliteStorage storage = get_storage(args.database);
    const DatabaseLock lock(args.database, args.stop);
    try {
        // The query is built as in find_notes but without a limit; the cap is passed separately.
        // No index upkeep happens here, so the count works on the index as it stands.
        return search::count_matching_notes(storage,
                                            {.query = joined_words(args.words),
                                             .notebooks = args.notebooks,
                                             .tags = args.tags,
                                             .include_trash = args.include_trash,
                                             .stop = args.stop},
                                            cap);
    } catch (const search::NoSearchWordsError& e) {
        throw ProgramTerminatedError(e.what());
    } catch (const search::BadSearchTermError& e) {
        throw ProgramTerminatedError(e.what());
    }
}

void search(const SearchArgs& args) {
    // The results are complete before the first line is written, so a search that fails prints no
    // partial list.
    const std::vector<search::SearchResult> results = find_notes(args);
    for (const auto& result : results)
        write_output(StdStream::out, args.json ? result_json_line(result) : result_line(result));
    if (results.empty()) get_logger("cli_app").info("No notes found.");
}

void manage_reindex(const std::filesystem::path& database) {
    const storage::SqliteStorage storage = get_storage(database);
    const DatabaseLock lock(database);
    // Checked first, so that an old database is refused before its index is rebuilt.
    raise_on_old_database_version(storage);
    search::rebuild_search_index(storage);
    get_logger("cli_app").info("The search index has been rebuilt.");
}

}  // namespace larkbox::app
