#include "export/tree/export_ledger.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string_view>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/file_text.h"
#include "common/json_scan.h"
#include "common/json_text.h"
#include "export/tree/export_tree.h"
#include "export/tree/staged_file.h"

namespace larkbox::exports {

namespace fs = std::filesystem;

namespace {

// Through the one removal guard; true when a regular file went.
bool remove_listed(const fs::path& root, const fs::path& path) {
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(path, error))) return false;
    return remove_recorded_file(root, path) && !fs::exists(fs::symlink_status(path, error));
}

// Names separated by single slashes, none of them "." or "..": a path
// that normalising would leave as it is.
bool is_plain_relative(std::string_view text) {
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        const std::string_view part = text.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (end == text.size()) return true;
        start = end + 1;
    }
}

}  // namespace

ExportLedger::ExportLedger(fs::path root, ExportAccess access)
    : root_(fs::absolute(std::move(root)).lexically_normal()), access_(access) {
    read_journal();
    const bool journal_names = !earlier_.empty();
    std::optional<std::string> text = read_file_text(root_ / EXPORT_FILES_STATE_FILE);
    if (!text) return;
    // Kept as read, so that a run that changed nothing leaves the file alone.
    saved_text_ = std::move(*text);
    // Read where it lies, a name at a time: the list has a name per file of
    // the export, read on every run.
    const std::size_t start = skip_json_blanks(saved_text_, 0);
    const std::size_t end = json_value_end(saved_text_, start);
    if (end == std::string::npos || skip_json_blanks(saved_text_, end) != saved_text_.size() ||
        saved_text_[start] != '{')
        return;
    std::optional<std::string_view> version;
    std::optional<std::string_view> files;
    JsonObjectMembers members(std::string_view(saved_text_).substr(start, end - start));
    std::string_view name;
    std::string_view value;
    while (members.next(name, value)) {
        const std::optional<std::string> key = json_string_value(name);
        if (key == "version") version = value;
        if (key == "files") files = value;
    }
    if (!version || nlohmann::json::parse(*version) != EXPORT_FILES_STATE_VERSION) return;
    if (!files || !files->starts_with('[')) return;
    JsonArrayItems items(*files);
    std::string_view item;
    while (items.next(item))
        if (item.starts_with('"')) earlier_.insert(earlier_.end(), json_string_value(item).value_or(""));
    // The file lists what was read: nothing to save until a name comes or goes.
    changed_ = journal_names;
    listed_ = true;
}

ExportLedger::~ExportLedger() {
    if (journal_fd_ >= 0) ::close(journal_fd_);
}

void ExportLedger::read_journal() {
    std::ifstream in(root_ / EXPORT_FILES_JOURNAL_FILE, std::ios::binary);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) earlier_.insert(line);
    // Listed in the saved list from now on, with every later name.
    if (!earlier_.empty()) saved_text_ = "journal";
}

void ExportLedger::append_to_journal(const std::string& name) {
    if (journal_fd_ < 0) {
        // Never through a link; where it cannot be kept, the saves along the
        // way still list the files.
        journal_fd_ = ::open((root_ / EXPORT_FILES_JOURNAL_FILE).c_str(),
                             O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, file_mode(access_));
        if (journal_fd_ < 0) {
            journal_fd_ = -2;  // not tried again in this run
            return;
        }
    }
    const std::string line = name + "\n";
    // One write per name: whole lines, in the order the files come.
    if (::write(journal_fd_, line.data(), line.size()) < 0) {
        ::close(journal_fd_);
        journal_fd_ = -2;  // not tried again in this run
    }
}

std::string ExportLedger::relative(const fs::path& path) const {
    // Most names come as the export made them, below the root and plain;
    // asked about once or more per note, they skip the general way.
    const std::string& text = path.native();
    const std::string& root = root_.native();
    if (text.size() > root.size() + 1 && text.compare(0, root.size(), root) == 0 && text[root.size()] == '/' &&
        is_plain_relative(std::string_view(text).substr(root.size() + 1)))
        return text.substr(root.size() + 1);
    const fs::path relative = path.lexically_normal().lexically_relative(root_);
    if (relative.empty() || relative == "." || *relative.begin() == "..") return {};
    return relative.generic_string();
}

void ExportLedger::keep(const fs::path& file) {
    std::string name = relative(file);
    if (name.empty()) return;
    if (!kept_.insert(name).second) return;
    if (!earlier_.contains(name)) {
        changed_ = true;
        if (journal_fd_ != -2) append_to_journal(name);
    }
    // The name is relative and plain: its folders end at its slashes.
    for (std::size_t slash = name.rfind('/'); slash != std::string::npos && slash > 0;
         slash = name.rfind('/', slash - 1))
        if (!kept_folders_.insert(name.substr(0, slash)).second) break;
}

void ExportLedger::keep_folder(const fs::path& folder) {
    const std::string name = relative(folder);
    if (!name.empty()) kept_folders_.insert(name);
}

void ExportLedger::add_earlier(const fs::path& file) {
    std::string name = relative(file);
    if (name.empty()) return;
    const bool listed = kept_.contains(name);
    if (earlier_.insert(std::move(name)).second && !listed) changed_ = true;
}

bool ExportLedger::written_earlier(const fs::path& file) const {
    const std::string name = relative(file);
    return !name.empty() && earlier_.contains(name);
}

bool ExportLedger::kept(const fs::path& file) const {
    const std::string name = relative(file);
    return !name.empty() && kept_.contains(name);
}

void ExportLedger::spare(const fs::path& path) {
    std::string name = relative(path);
    if (!name.empty()) spared_.insert(std::move(name));
}

std::size_t ExportLedger::remove_stale() {
    changed_ = true;
    std::size_t removed = 0;
    const auto spared = [this](const std::string& name) {
        return std::any_of(spared_.begin(), spared_.end(), [&](const std::string& each) {
            return name == each || (name.starts_with(each) && name[each.size()] == '/');
        });
    };
    for (auto it = earlier_.begin(); it != earlier_.end();) {
        if (kept_.contains(*it)) {
            it = earlier_.erase(it);
            continue;
        }
        if (spared(*it)) {
            ++it;
            continue;
        }
        // The list is outside input: a name leading out of the root, or
        // through a link, is refused by the guard and dropped.
        const fs::path path = root_ / fs::path(*it);
        if (remove_listed(root_, path)) ++removed;
        std::error_code error;
        const fs::file_status status = fs::symlink_status(path, error);
        // Gone now or earlier in this run (a note that moved took its old
        // file away): the folders it leaves empty go too.
        if (!fs::exists(status)) remove_emptied_folders(path.parent_path());
        // A file that could not be removed is tried again by the next run.
        if (fs::is_regular_file(status) && lies_inside(root_, path))
            ++it;
        else
            it = earlier_.erase(it);
    }
    spared_.clear();
    return removed;
}

void ExportLedger::remove_emptied_folders(fs::path folder) const {
    for (; folder != root_ && lies_inside(root_, folder); folder = folder.parent_path()) {
        const std::string name = relative(folder);
        if (name.empty() || kept_folders_.contains(name)) return;
        std::error_code error;
        const fs::file_status status = fs::symlink_status(folder, error);
        if (!fs::exists(status)) continue;  // gone already, its parent may be empty now
        if (!fs::is_directory(status)) return;
        // Removes only an empty folder; one that holds anything stays.
        if (!fs::remove(folder, error) || error) return;
    }
}

void ExportLedger::save() {
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(root_, error)) && !fs::is_directory(root_, error)) return;
    if (!changed_ || (kept_.empty() && earlier_.empty() && saved_text_.empty())) return;
    // Both lists in one name order, each name once, written as they are
    // merged: no third list of every file of the export.
    JsonTextWriter writer({.ensure_ascii = false, .sort_keys = false, .indent = 2});
    writer.begin_object();
    writer.key("version");
    writer.value(EXPORT_FILES_STATE_VERSION);
    writer.key("files");
    writer.begin_array();
    auto kept = kept_.begin();
    auto earlier = earlier_.begin();
    while (kept != kept_.end() || earlier != earlier_.end()) {
        const bool from_kept = earlier == earlier_.end() || (kept != kept_.end() && *kept <= *earlier);
        const std::string& name = from_kept ? *kept : *earlier;
        writer.value(name);
        if (from_kept && earlier != earlier_.end() && *earlier == name) ++earlier;
        ++(from_kept ? kept : earlier);
    }
    writer.end_array();
    writer.end_object();
    std::string text = writer.take();
    changed_ = false;
    if (text == saved_text_) return;
    StagedFile file(root_ / EXPORT_FILES_STATE_FILE, access_);
    file.write(text);
    file.commit();
    saved_text_ = std::move(text);
    // Every name of the journal is in the list now.
    if (journal_fd_ >= 0) {
        ::close(journal_fd_);
        journal_fd_ = -1;
    }
    fs::remove(root_ / EXPORT_FILES_JOURNAL_FILE, error);
}

}  // namespace larkbox::exports
