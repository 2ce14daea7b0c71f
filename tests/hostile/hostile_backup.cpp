/*
 * Sets up a fake service with a hostile account, runs larkbox against it and gathers what the
 * checks compare. The constructor starts the service, reads back the account dump it wrote and
 * creates the database with init-db, so a constructed HostileBackup is ready for run(). Afterwards
 * the guid queries show what the database holds, while tree_of() before the runs and
 * stray_entries() after them reveal anything written outside the allowed places.
 */
#include "hostile_backup.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "storage/sqlite_db.h"

namespace larkbox::test {

namespace fs = std::filesystem;
using nlohmann::json;

std::set<std::string> tree_of(const fs::path& folder) {
    std::set<std::string> entries;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = fs::relative(it->path(), folder).string();
        entries.insert(it->is_symlink() ? "l:" + relative : relative);
    }
    return entries;
}

std::size_t lines_with(const std::string& text, const std::string& part) {
    std::istringstream lines(text);
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line);) count += line.find(part) != std::string::npos;
    return count;
}

namespace {

// A resource counts even with neither body_size nor body_text, adding 0 bytes. Content of 100
// bytes, a body_size of 50 and a body_text of "abc" give size 153 and 2 resources.
void add_served(const json& notes, const std::string& linked_notebook, std::vector<ServedNote>& served) {
    for (const json& n : notes) {
        ServedNote note{n.at("guid"), n.value("title", ""), linked_notebook, 0, 0};
        note.size = n.value("content", "").size();
        for (const json& r : n.value("resources", json::array())) {
            note.size +=
                r.contains("body_size") ? r.at("body_size").get<std::size_t>() : r.value("body_text", "").size();
            ++note.resources;
        }
        served.push_back(note);
    }
}

std::vector<ServedNote> served_notes(const fs::path& dump) {
    std::ifstream in(dump);
    const json account = json::parse(in);
    std::vector<ServedNote> served;
    add_served(account.at("notes"), "", served);
    for (const json& l : account.at("linked_notebooks")) add_served(l.at("notes"), l.at("guid"), served);
    return served;
}

std::vector<std::string> service_args(const fs::path& dump, const json& faults, std::vector<std::string> extra) {
    std::vector<std::string> args = {"--hostile-account", "--dump-account", dump.string(), "--faults", faults.dump()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// The condition is pasted into the SQL as it stands; both callers pass literals.
std::set<std::string> guids_where(const fs::path& database, const std::string& condition) {
    auto db = storage::SqliteConnection::open_existing(database);
    storage::Statement query(db, "SELECT guid FROM notes WHERE " + condition);
    std::set<std::string> guids;
    while (query.step()) guids.insert(query.text(0));
    return guids;
}

}  // namespace

// Members initialize in the header's order: scratch_ must exist before the service gets a dump
// path in it, and the service must have written that file before served_notes() reads it. run()
// needs service_, so init-db comes last.
HostileBackup::HostileBackup(const json& faults, std::vector<std::string> extra_service_args)
    : service_(service_args(scratch_ / "account.json", faults, std::move(extra_service_args))),
      served_(served_notes(scratch_ / "account.json")) {
    const ProcessResult init = run({"init-db", "-d", database().string(), "--token", service_.token()});
    if (init.exit_code != 0) throw std::runtime_error("init-db failed: " + init.err);
}

ProcessResult HostileBackup::run(const std::vector<std::string>& args,
                                 const std::map<std::string, std::string>& env) const {
    ProcessOptions options;
    options.env = service_.env();
    // Applied after the service's variables, so a caller's value wins on the same name.
    for (const auto& [name, value] : env) options.env[name] = value;
    // Relative paths written by the run land under root(), where tree_of() finds them.
    options.cwd = root();
    // Storing a 150 MB note compresses it for minutes on a loaded machine.
    options.timeout = std::chrono::seconds(900);
    return run_larkbox(args, options);
}

// A notes row falls in this set or in queued_note_guids(); a note without a row is in neither.
std::set<std::string> HostileBackup::stored_note_guids() const {
    return guids_where(database(), "raw_note IS NOT NULL");
}
std::set<std::string> HostileBackup::queued_note_guids() const { return guids_where(database(), "raw_note IS NULL"); }

std::size_t HostileBackup::largest_note() const {
    std::size_t largest = 0;
    for (const ServedNote& n : served_) largest = std::max(largest, n.size);
    return largest;
}

// expect_pages_inert picks the Markdown and HTML folders by index 1 and 2, so keep the order.
std::vector<fs::path> HostileBackup::export_folders() const {
    const std::string base = export_folder().string();
    return {base, base + "_md", base + "_html"};
}

std::vector<std::string> stray_entries(const HostileBackup& backup, const std::set<std::string>& before) {
    const std::string database = backup.database().filename().string();
    std::vector<std::string> allowed;
    for (const fs::path& folder : backup.export_folders()) allowed.push_back(folder.filename().string());
    std::vector<std::string> stray;
    for (const std::string& entry : tree_of(backup.root())) {
        if (before.count(entry)) continue;
        const bool link = entry.rfind("l:", 0) == 0;
        const std::string first = fs::path(link ? entry.substr(2) : entry).begin()->string();
        const bool in_export = std::find(allowed.begin(), allowed.end(), first) != allowed.end();
        // Top-level entries whose name starts with the database's pass, such as "larkbox.db-wal";
        // "larkbox.db.d/x" does not, since first differs from entry.
        const bool database_file = first.rfind(database, 0) == 0 && first == entry;
        // A new link is stray even inside an export folder.
        if (link || !(in_export || database_file)) stray.push_back(entry);
    }
    return stray;
}

}  // namespace larkbox::test
