// The HTML export's index page at 100,000 generated notes in headless
// Chromium: the time to its first results against the one-second goal and
// against a search that needs all of its data, measured side by side in one
// run, and how much of the data the first screen needs. The data files are
// written as the export writes them, from generated notes of prose-like
// text (words drawn by Zipf's law from a vocabulary of 30,000); the pages
// themselves are not written, as nothing here opens them.
//
// Usage: bench_index_page [folder] — a given folder is filled once and
// reused by later runs. Needs playwright-core in the build's node/ folder
// (scripts/install-playwright.sh) and Chromium.

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "export/pages/html_index_files.h"
#include "export/pages/html_word_index.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace larkbox::exports;
using Clock = std::chrono::steady_clock;

constexpr std::size_t NOTES = 100'000;
constexpr std::size_t VOCABULARY = 30'000;

// A fixed sequence, so that every run measures the same notes.
class Random {
public:
    std::uint64_t next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return state_ >> 33;
    }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

private:
    std::uint64_t state_ = 42;
};

std::vector<std::string> vocabulary(Random& random) {
    static const char* const syllables[] = {"ka", "to", "mi", "ren", "sa", "lo", "ver", "di", "an", "po",
                                            "ul", "te", "ri", "mon", "ga", "fe", "lin", "or", "bu", "che"};
    std::vector<std::string> words;
    for (std::size_t i = 0; i < VOCABULARY; ++i) {
        std::string word;
        const std::size_t parts = 1 + random.below(3) + (i > 1000 ? 1 : 0);
        for (std::size_t p = 0; p < parts; ++p) word += syllables[random.below(20)];
        words.push_back(word);
    }
    words[40] = "kitchen";  // common enough to find hundreds of notes
    return words;
}

// Word ranks by Zipf's law (exponent 1): the cumulative weights to search.
std::vector<double> zipf_weights() {
    std::vector<double> cumulative(VOCABULARY);
    double sum = 0;
    for (std::size_t i = 0; i < VOCABULARY; ++i) cumulative[i] = sum += 1.0 / static_cast<double>(i + 1);
    return cumulative;
}

std::size_t zipf_rank(Random& random, const std::vector<double>& cumulative) {
    const double at = static_cast<double>(random.next() % 1'000'000'007ull) / 1'000'000'007.0 * cumulative.back();
    return static_cast<std::size_t>(std::lower_bound(cumulative.begin(), cumulative.end(), at) - cumulative.begin());
}

void generate(const fs::path& folder) {
    Random random;
    const std::vector<std::string> words = vocabulary(random);
    const std::vector<double> cumulative = zipf_weights();
    const std::vector<std::pair<std::string, std::string>> names{
        {"", "Inbox"},        {"", "Journal"},     {"", "Recipes"},    {"", "Travel"},    {"Work", "Meetings"},
        {"Work", "Projects"}, {"Work", "Clients"}, {"Work", "Ideas"},  {"Work", "Admin"}, {"Home", "Garden"},
        {"Home", "Finances"}, {"Home", "Repairs"}, {"Home", "Health"}, {"Home", "Kids"}};
    PageWordIndex index;
    double text_bytes = 0;
    Clock::duration words_time{};
    std::vector<IndexNotebook> notebooks;
    std::size_t id = 0;
    for (std::size_t n = 0; n < names.size(); ++n) {
        IndexNotebook nb;
        nb.group = names[n].first.empty() ? "Ungrouped" : names[n].first;
        nb.stack = names[n].first.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(names[n].first);
        nb.name = names[n].second;
        nb.folder = "Notebooks/" + (names[n].first.empty() ? "" : names[n].first + "/") + nb.name;
        const std::size_t count = n + 1 == names.size() ? NOTES - id : NOTES * 2 * (n + 1) / 210;
        for (std::size_t i = 0; i < count; ++i, ++id) {
            IndexNote note;
            for (std::size_t w = 0, title_words = 2 + random.below(5); w < title_words; ++w)
                note.title += (w ? " " : "") + words[zipf_rank(random, cumulative) % 5000];
            note.title[0] = static_cast<char>(note.title[0] - 'a' + 'A');
            note.href = fmt::format("{}/{}_{}.html", nb.folder, note.title, id);
            // Ten years of notes, in no order.
            note.created_ts = 1'400'000'000'000 + static_cast<std::int64_t>(random.below(315'360'000)) * 1000;
            note.updated_ts = note.created_ts + static_cast<std::int64_t>(random.below(30'000'000)) * 1000;
            note.created = "2019-05-01";
            note.updated = "2019-06-01";
            for (std::size_t t = 0, tags = random.below(4); t < tags; ++t)
                note.tags.push_back(fmt::format("tag{}", random.below(50)));
            std::string text;
            for (std::size_t w = 0, length = 30 + random.below(270); w < length; ++w)
                text += words[zipf_rank(random, cumulative)] + (w % 12 == 11 ? ".\n" : " ");
            text_bytes += static_cast<double>(text.size());
            const auto start = Clock::now();
            index.add_text(static_cast<std::uint32_t>(id), text);
            words_time += Clock::now() - start;
            nb.notes.push_back(std::move(note));
        }
        notebooks.push_back(std::move(nb));
    }
    const auto start = Clock::now();
    write_html_index_files(folder, notebooks, index);
    const double written = std::chrono::duration<double>(Clock::now() - start).count();
    fmt::print("generated {} notes, {:.0f} MB of text: words of the texts taken in {:.2f} s, every file written in "
               "{:.2f} s\n",
               NOTES, text_bytes / 1e6, std::chrono::duration<double>(words_time).count(), written);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const bool reuse = argc > 1;
    const fs::path folder = reuse ? fs::path(argv[1]) : fs::temp_directory_path() / "larkbox-bench-index-page";
    if (!reuse || !fs::exists(folder / "index.html")) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        generate(folder);
    }
    std::string node = NODE_EXECUTABLE, script = BENCH_INDEX_PAGE_SCRIPT, page = (folder / "index.html").string();
    std::vector<char*> args{node.data(), script.data(), page.data(), nullptr};
    std::string playwright = "PLAYWRIGHT_DIR=" + std::string(PLAYWRIGHT_DIR);
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back(playwright.data());
    env.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), env.data()) != 0) {
        std::fprintf(stderr, "cannot start %s\n", node.c_str());
        return 1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!reuse) fs::remove_all(folder);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
