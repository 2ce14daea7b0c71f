/*
 * Turns lists of account names into paths below one base folder, making the folders on the way.
 * The free functions clean and shorten a single name; SafePath passes each name through
 * safe_path_in, which cleans it, claims it in NameClaims and may get a numbered one back. get,
 * folder and get_file first resolve the parent through parent_of, which goes back to folder with
 * one name fewer until the base is reached. get and folder keep their results in cache_, so a
 * repeated request neither claims nor creates again. Their list of names must not be empty.
 */
#include "export/tree/safe_path.h"

#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "common/case_fold.h"
#include "common/log.h"
#include "common/unicode_text.h"
#include "common/utf8.h"
#include "export/tree/export_tree.h"

namespace larkbox::exports {

namespace {

constexpr std::string_view kBadCharacters = "<>:\"/\\|?*";
constexpr std::string_view kMarkdownBreaking = "()[]{}#%&+";

std::string strip_chars(const std::string& text, std::string_view chars) {
    const auto first = text.find_first_not_of(chars);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(chars) - first + 1);
}

// Runs of white space, Markdown punctuation and underscores shrink to one underscore, and the ends
// are stripped: "My (new) file" becomes "My_new_file". The result is empty when nothing else was
// in the stem.
std::string asset_stem(const std::string& stem) {
    std::string out;
    for (std::size_t pos = 0; pos < stem.size();) {
        // A stray byte counts as one character of its own.
        std::size_t next = pos;
        const char32_t cp = next_code_point(stem, next, BadByte::keep);
        const std::size_t size = next - pos;
        const bool blank =
            is_unicode_space(cp) || (size == 1 && kMarkdownBreaking.find(stem[pos]) != std::string_view::npos);
        if (blank) {
            if (out.empty() || out.back() != '_') out += '_';
        } else if (stem[pos] == '_' && size == 1) {
            if (out.empty() || out.back() != '_') out += '_';
        } else {
            out.append(stem, pos, size);
        }
        pos += size;
    }
    return strip_chars(out, " ._");
}

// Works byte by byte, which leaves UTF-8 intact: the bytes of a longer character are 0x80 or more.
// Without the unsigned cast they could count as negative, so below 0x20, and be replaced too.
std::string replace_bad_characters(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        // A NUL would end the name early on every file system call, turning
        // "..\0x" into ".."; FAT and exFAT (USB sticks, SD cards) refuse
        // every other control character, tab, CR and LF included, and stop
        // the export there: all are replaced like the other bad characters.
        if (kBadCharacters.find(c) != std::string_view::npos || (static_cast<unsigned char>(c) < 0x20)) c = '_';
    return out;
}

// Cuts at a character's first byte: "aé" is three bytes, and a limit of 2 steps back over the
// second byte of "é" and leaves "a". A limit of zero or less gives an empty string.
std::string trim_string(const std::string& text, std::ptrdiff_t max_len) {
    if (max_len <= 0) return {};
    std::size_t end = text.size();
    while (end > static_cast<std::size_t>(max_len)) {
        --end;
        while (end > 0 && is_utf8_continuation(text[end])) --end;
    }
    return text.substr(0, end);
}

}  // namespace

// The suffix keeps its dot, so stem + suffix is the whole name again: "a.tar.gz" gives "a.tar" and
// ".gz", while ".profile" and "a." are all stem.
NameParts split_name(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {name, ""};
    return {name.substr(0, dot), name.substr(dot)};
}

std::string trim_name(const std::string& stem, const std::string& suffix, std::size_t max_len) {
    if (stem.size() + suffix.size() <= max_len) return stem + suffix;
    // Signed, since a suffix longer than the limit makes this negative; the stem then trims to
    // nothing and the check below throws. With a limit of 255, ".enex" leaves 250 bytes for the
    // stem.
    const auto room = static_cast<std::ptrdiff_t>(max_len) - static_cast<std::ptrdiff_t>(suffix.size());
    const std::string trimmed = trim_string(stem, suffix.empty() ? static_cast<std::ptrdiff_t>(max_len) : room);
    if (trimmed.size() + suffix.size() > max_len)
        throw FileNameTooLongError(fmt::format("File name is too long but cannot be safely trimmed: {}", stem));
    return trimmed + suffix;
}

std::string sanitize_fs_name(const std::string& name) {
    std::string clean = replace_bad_characters(name);
    if (clean.empty()) clean = "_";
    // These two would mean the folder itself and its parent once joined to a path; they become "_"
    // and "__".
    if (clean == "." || clean == "..") clean.assign(clean.size(), '_');
    const NameParts parts = split_name(clean);
    if (parts.suffix.size() > MAX_FILE_NAME_LEN) {
        // One collaborator's odd attachment or stack name must not stop the
        // whole export: the extension is shortened with the rest.
        std::string shortened = trim_string(clean, static_cast<std::ptrdiff_t>(MAX_FILE_NAME_LEN));
        get_logger("safe_path")
            .warning("A name's extension is longer than a file name may be; shortened to {}", shortened);
        return shortened;
    }
    return trim_name(parts.stem, parts.suffix);
}

std::string sanitize_fs_name_keeping_tail(const std::string& head, const std::string& tail) {
    const std::string clean_tail = replace_bad_characters(tail);
    // Past this line the tail has 1 to 254 bytes, so trim_name has room for it and cannot throw.
    if (clean_tail.empty() || clean_tail.size() >= MAX_FILE_NAME_LEN) return sanitize_fs_name(head + tail);
    std::string joined = trim_name(replace_bad_characters(head), clean_tail);
    // An empty head with the tail "." or "..", or "." with ".", can still join to a special name.
    if (joined == "." || joined == "..") return sanitize_fs_name(joined);
    return joined;
}

std::string sanitize_asset_fs_name(const std::string& name) {
    const NameParts parts = split_name(sanitize_fs_name(name));
    std::string stem = asset_stem(parts.stem);
    if (stem.empty()) stem = "asset";
    return trim_name(stem, parts.suffix);
}

// Each try numbers the original name, not the last candidate. Nothing is created or claimed, so a
// second call before the file exists gives the same answer. An error while looking counts as free.
std::string free_name_in(const std::string& name, const std::filesystem::path& folder) {
    std::error_code ignored;
    std::string candidate = name;
    for (std::size_t i = 1; std::filesystem::exists(folder / candidate, ignored); ++i)
        candidate = numbered_name(name, i);
    return candidate;
}

void ensure_folder(const std::filesystem::path& folder, ExportAccess access) {
    if (!std::filesystem::is_directory(folder)) create_folder_and_parents(folder, access);
}

// claims_ may point at this object's own member, so a copied object would go on using the first
// one's claims. A NameClaims passed in must outlive this object.
SafePath::SafePath(std::filesystem::path base_dir, bool overwrite, NameClaims* claims, ExportAccess access)
    : main_base_dir_(std::move(base_dir)),
      overwrite_(overwrite),
      access_(access),
      claims_(claims ? claims : &own_claims_) {}

std::filesystem::path SafePath::safe_path_in(const std::filesystem::path& folder, const std::string& name,
                                             const std::string& owner, bool overwrite) {
    const std::string clean = sanitize_fs_name(name);
    // Without overwrite a name that is on disk already, in any letter case,
    // is left to what is there.
    NameClaims::Usable usable;
    // With overwrite the check stays empty: what is on disk does not matter, and only names
    // claimed in this run can force a number.
    if (!overwrite)
        usable = [this](const std::filesystem::path& in, const std::string& candidate) {
            return !on_disk_.holds(in, candidate);
        };
    return folder / claims_->claim(folder, clean, owner, usable);
}

namespace {

// Owners of folders: a parent is everyone's whose name folds alike.
std::string parent_owner(const std::string& name) { return "parent:" + fold_case(sanitize_fs_name(name)); }

// The NUL before each name keeps the lists apart: {"a", "b"} and {"ab"} give different owners.
// Letter case is kept, unlike in parent_owner.
std::string sequence_owner(const std::vector<std::string>& names) {
    std::string owner = "folder";
    for (const std::string& name : names) owner += '\0' + name;
    return owner;
}

}  // namespace

std::filesystem::path SafePath::parent_of(const std::vector<std::string>& names) {
    if (names.size() <= 1) {
        ensure_folder(main_base_dir_, access_);
        return main_base_dir_;
    }
    // The lookup below uses the key that get() stores for an empty owner. If get() gave this
    // sequence a numbered folder, its children follow it there instead of landing in the folder of
    // the plain name.
    const std::vector<std::string> parent_names(names.begin(), names.end() - 1);
    // Within one run the same sequence always yields the same folder.
    if (auto got = cache_.find({parent_names, std::string()}); got != cache_.end()) return got->second;
    // Folders reached as parents are shared, never numbered: two notebooks of
    // one stack meet in the same stack folder.
    return folder(parent_names);
}

std::filesystem::path SafePath::folder(const std::vector<std::string>& names, const std::string& owner) {
    const std::pair<std::vector<std::string>, std::string> key{names, "shared\0" + owner};
    if (auto cached = cache_.find(key); cached != cache_.end()) return cached->second;
    // The final true lets a folder already on disk be reused whatever overwrite_ says.
    std::filesystem::path folder =
        safe_path_in(parent_of(names), names.back(), owner.empty() ? parent_owner(names.back()) : owner, true);
    create_folders_below(main_base_dir_, folder, access_);
    // Stored only after the folder was created, so a failure above leaves no entry for a folder
    // that is not there.
    cache_.emplace(key, folder);
    return folder;
}

std::filesystem::path SafePath::get(const std::vector<std::string>& names, const std::string& owner) {
    const std::pair<std::vector<std::string>, std::string> key{names, owner};
    if (auto cached = cache_.find(key); cached != cache_.end()) return cached->second;
    // Unlike folder(), this honours overwrite_, so without it a last folder already on disk leads
    // to a numbered one. The parents still go through parent_of and are reused.
    std::filesystem::path folder =
        safe_path_in(parent_of(names), names.back(), owner.empty() ? sequence_owner(names) : owner, overwrite_);
    create_folders_below(main_base_dir_, folder, access_);
    cache_.emplace(key, folder);
    return folder;
}

std::filesystem::path SafePath::get_file(const std::vector<std::string>& names, const std::string& owner) {
    return file_in(parent_of(names), names.back(), owner);
}

std::filesystem::path SafePath::file_in(const std::filesystem::path& folder, const std::string& name,
                                        const std::string& owner) {
    // The counter makes each call without an owner a new owner, so two files titled "Same" in one
    // folder get different names. A caller that wants the same path again must pass an owner.
    return safe_path_in(folder, name, owner.empty() ? fmt::format("file#{}", ++anonymous_owners_) : owner, overwrite_);
}

}  // namespace larkbox::exports
