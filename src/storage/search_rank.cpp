#include "storage/search_rank.h"

#include <sqlite3.h>

#include <vector>

namespace larkbox::storage {

namespace {

// bm25's constants, as SQLite uses them.
constexpr double K1 = 1.2;
constexpr double B = 0.75;
// The length a note's is measured against. bm25 takes the average over the
// index, but the index keeps the words of replaced notes (see
// search_index.h), so an index kept by syncs and one just rebuilt would
// rank the same notes differently; a fixed length ranks by the note alone.
constexpr double TYPICAL_NOTE_WORDS = 300.0;

void window_rank(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* result, int weights,
                 sqlite3_value** weight_values) {
    const int phrases = api->xPhraseCount(fts);
    std::vector<double> frequency(static_cast<std::size_t>(phrases), 0.0);
    int hits = 0;
    int rc = api->xInstCount(fts, &hits);
    for (int i = 0; rc == SQLITE_OK && i < hits; ++i) {
        int phrase = 0, column = 0, offset = 0;
        rc = api->xInst(fts, i, &phrase, &column, &offset);
        if (rc == SQLITE_OK)
            frequency[static_cast<std::size_t>(phrase)] +=
                column < weights ? sqlite3_value_double(weight_values[column]) : 1.0;
    }
    int tokens = 0;
    if (rc == SQLITE_OK) rc = api->xColumnSize(fts, -1, &tokens);
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(result, rc);
        return;
    }
    const double length = K1 * (1 - B + B * tokens / TYPICAL_NOTE_WORDS);
    double score = 0;
    for (const double f : frequency) score += f * (K1 + 1) / (f + length);
    sqlite3_result_double(result, -score);
}

}  // namespace

void register_window_rank(sqlite3* db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK) return;
    // FTS5 stores its API pointer in `api` during the step; the type string must match exactly, or
    // `api` stays null.
    sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (api) api->xCreateFunction(api, WINDOW_RANK_FUNCTION, nullptr, window_rank, nullptr);
}

}  // namespace larkbox::storage
