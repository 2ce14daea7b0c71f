// What making the Markdown and HTML files costs by itself: an ENEX-only
// export and an ENEX + Markdown + HTML export of one database, then the
// second export's Markdown and HTML files made again (same folders, names and
// bytes, held in memory, four threads like the export's writers) in three
// ways, each printed as a ratio to the ENEX-only export measured in the same
// round:
//   renamed:  a named temporary file beside the final one, renamed into place
//   staged:   the exporter's StagedFile (unnamed, linked under the final name)
//   direct:   the final name created and written, no crash safety at all
// The last is the floor of any way to make the files; the ratio of the full
// export minus 1 is what Markdown and HTML add to the ENEX export.
//
// Usage: bench_file_floor DATABASE [scratch folder (default: the system's)]

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/file_text.h"
#include "common/thread_pool.h"
#include "export/tree/staged_file.h"
#include "larkbox_run.h"

namespace {

namespace fs = std::filesystem;
using namespace larkbox;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 3;
constexpr unsigned kWriters = 4;

struct FileBytes {
    fs::path relative;
    std::string bytes;
};

std::vector<FileBytes> files_below(const fs::path& root, const fs::path& as) {
    std::vector<FileBytes> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files.push_back({as / fs::relative(entry.path(), root), read_file_text(entry.path()).value_or("")});
    return files;
}

void write_fully(int fd, const std::string& bytes, const fs::path& path) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) throw std::runtime_error("cannot write " + path.string());
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) throw std::runtime_error("cannot close " + path.string());
}

void renamed(const fs::path& path, const std::string& bytes, std::size_t number) {
    const fs::path temp = path.parent_path() / fmt::format(".larkbox-{:08x}.tmp", number);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + temp.string());
    write_fully(fd, bytes, temp);
    fs::rename(temp, path);
}

void staged(const fs::path& path, const std::string& bytes, std::size_t) {
    exports::StagedFile file(path);
    file.write(bytes);
    file.commit();
}

void direct(const fs::path& path, const std::string& bytes, std::size_t) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + path.string());
    write_fully(fd, bytes, path);
}

using MakeFile = void (*)(const fs::path&, const std::string&, std::size_t);

// Seconds to make every file below `root` (emptied first, its folders made
// before the clock starts, as the export makes them once per notebook).
double make_files(const fs::path& root, const std::vector<FileBytes>& files, MakeFile make) {
    fs::remove_all(root);
    for (const FileBytes& file : files) fs::create_directories((root / file.relative).parent_path());
    ::sync();
    const auto start = Clock::now();
    {
        ThreadPool pool(kWriters);
        std::atomic<std::size_t> next{0};
        std::vector<std::future<void>> done;
        for (unsigned i = 0; i < kWriters; ++i) {
            auto task = std::make_shared<std::packaged_task<void()>>([&] {
                for (std::size_t n; (n = next++) < files.size();)
                    make(root / files[n].relative, files[n].bytes, n);
            });
            done.push_back(task->get_future());
            pool.submit([task] { (*task)(); });
        }
        for (auto& one : done) one.get();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    fs::remove_all(root);
    return seconds;
}

std::string spread(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return fmt::format("median {:.2f} (range {:.2f}-{:.2f})", values[values.size() / 2], values.front(),
                       values.back());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_file_floor DATABASE [scratch folder]\n");
        return 2;
    }
    const std::string database = argv[1];
    const fs::path scratch = fs::path(argc > 2 ? argv[2] : fs::temp_directory_path().string()) / "bench-file-floor";
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    const fs::path target = scratch / "notes";
    const auto clear_exports = [&] {
        for (const char* suffix : {"", "_md", "_html"}) fs::remove_all(target.string() + suffix);
    };

    std::map<std::string, std::vector<double>> ratios;
    for (int round = 0; round < kRounds; ++round) {
        const double enex = bench::run_larkbox({"-q", "export", "-d", database, target.string()}).seconds;
        clear_exports();
        const double every =
            bench::run_larkbox({"-q", "export", "-d", database, target.string(), "--export-md", "--export-html"})
                .seconds;
        std::vector<FileBytes> files = files_below(target.string() + "_md", "md");
        for (FileBytes& file : files_below(target.string() + "_html", "html")) files.push_back(std::move(file));
        clear_exports();
        ratios["ENEX + Markdown + HTML export"].push_back(every / enex);
        for (const auto& [name, make] : {std::pair<const char*, MakeFile>{"files only, renamed", renamed},
                                         {"files only, staged", staged},
                                         {"files only, direct", direct}})
            ratios[name].push_back(make_files(scratch / "files", files, make) / enex);
        if (round == 0) {
            std::size_t bytes = 0;
            for (const FileBytes& file : files) bytes += file.bytes.size();
            fmt::print("{} Markdown and HTML files, {:.1f} MB, {} writers\n", files.size(),
                       static_cast<double>(bytes) / (1 << 20), kWriters);
        }
    }
    fmt::print("against the ENEX-only export of the same round ({} rounds):\n", kRounds);
    for (const auto& [name, values] : ratios) fmt::print("  {:<32} {}\n", name, spread(values));
    fs::remove_all(scratch);
    return 0;
}
