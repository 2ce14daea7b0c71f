// The HTML export's index step after a few pages changed against the same
// step reading every page, side by side in one run, on an HTML export folder
// the larkbox binary wrote: the word index must follow what changed. Each
// round rewrites 10 pages as a run does (a new file renamed into place),
// builds the index from the record of the round before, keeps its data,
// then builds it again without the record and checks the two alike. Three
// rounds; prints the median and range of the ratio.
//
// Usage: bench_index_words html_folder — the "_html" folder of an export,
// such as one made by `larkbox export --export-html` from
// bench_export_formats.py's database. Its pages are changed.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/file_text.h"
#include "export/pages/html_index_data.h"
#include "export/pages/html_index_files.h"
#include "export/pages/html_word_record.h"
#include "export/pages/note_content_exporter.h"

namespace {

namespace fs = std::filesystem;
using namespace larkbox;
using namespace larkbox::exports;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kChanged = 10;

double index_seconds(const fs::path& root) {
    NoteContentExporter exporter(root, true, true);
    // A run has read the manifest before its index step.
    exporter.keep_manifest();
    const auto start = Clock::now();
    if (!exporter.write_html_index()) throw std::runtime_error("no pages in " + root.string());
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::map<std::string, std::string> index_data(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(root / INDEX_DATA_FOLDER))
        files[entry.path().filename().string()] = read_file_text(entry.path()).value_or("");
    files["index.html"] = read_file_text(root / "index.html").value_or("");
    return files;
}

// A new text for pages spread over the export, written beside each and
// renamed over it, as a run writes a page.
void change_pages(const fs::path& root, int round) {
    const std::vector<std::string> pages = find_note_pages(root);
    for (std::size_t i = 0; i < kChanged; ++i) {
        const fs::path page = root / pages[(i * pages.size() / kChanged + 7) % pages.size()];
        std::string text = read_file_text(page).value_or("");
        const std::size_t end = text.rfind("</body>");
        text.insert(end == std::string::npos ? text.size() : end,
                    fmt::format("<p>changed in round {} word{}x{}</p>", round, round, i));
        const fs::path temp = page.string() + ".bench";
        std::ofstream(temp, std::ios::binary) << text;
        fs::rename(temp, page);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_index_words html_folder\n");
        return 2;
    }
    const fs::path root = argv[1];
    // A record to start from.
    index_seconds(root);
    std::vector<double> ratios;
    for (int round = 0; round < 3; ++round) {
        change_pages(root, round);
        const double changed = index_seconds(root);
        const auto incremental = index_data(root);
        fs::remove(root / WORD_RECORD_FILE);
        const double full = index_seconds(root);
        if (index_data(root) != incremental) throw std::runtime_error("the two indexes differ");
        ratios.push_back(changed / full);
        fmt::print("round {}: index reading every page {:.2f} s, after {} changed pages {:.3f} s, ratio {:.4f}\n",
                   round + 1, full, kChanged, changed, changed / full);
        std::fflush(stdout);
    }
    std::sort(ratios.begin(), ratios.end());
    fmt::print("index step after {} changed pages / reading every page: median {:.4f}, range {:.4f}-{:.4f}\n",
               kChanged, ratios[1], ratios.front(), ratios.back());
    return 0;
}
