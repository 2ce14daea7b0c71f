#include "export/tree/safe_path.h"

#include <string_view>
#include <utility>

#include <fmt/format.h>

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

NameParts split_name(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {name, ""};
    return {name.substr(0, dot), name.substr(dot)};
}

std::string trim_name(const std::string& stem, const std::string& suffix, std::size_t max_len) {
    if (stem.size() + suffix.size() <= max_len) return stem + suffix;
    const auto room = static_cast<std::ptrdiff_t>(max_len) - static_cast<std::ptrdiff_t>(suffix.size());
    const std::string trimmed = trim_string(stem, suffix.empty() ? static_cast<std::ptrdiff_t>(max_len) : room);
    if (trimmed.size() + suffix.size() > max_len)
        throw FileNameTooLongError(fmt::format("File name is too long but cannot be safely trimmed: {}", stem));
    return trimmed + suffix;
}

std::string sanitize_fs_name(const std::string& name) {
    std::string clean = replace_bad_characters(name);
    if (clean.empty()) clean = "_";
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
    if (clean_tail.empty() || clean_tail.size() >= MAX_FILE_NAME_LEN) return sanitize_fs_name(head + tail);
    std::string joined = trim_name(replace_bad_characters(head), clean_tail);
    if (joined == "." || joined == "..") return sanitize_fs_name(joined);
    return joined;
}

std::string sanitize_asset_fs_name(const std::string& name) {
    const NameParts parts = split_name(sanitize_fs_name(name));
    std::string stem = asset_stem(parts.stem);
    if (stem.empty()) stem = "asset";
    return trim_name(stem, parts.suffix);
}

std::string free_name_in(const std::string& name, const std::filesystem::path& folder) {
    std::error_code ignored;
    if (!std::filesystem::exists(folder / name, ignored)) return name;
    const NameParts parts = split_name(name);
    for (std::size_t i = 1;; ++i) {
        const std::string added = fmt::format(" ({}){}", i, parts.suffix);
        std::string candidate;
        if (added.size() >= MAX_FILE_NAME_LEN) {
            // An extension that fills the name leaves no room for the number
            // before it: the number goes at the end instead.
            const std::string marker = fmt::format(" ({})", i);
            candidate = trim_string(name, static_cast<std::ptrdiff_t>(MAX_FILE_NAME_LEN - marker.size())) + marker;
        } else {
            std::string stem = parts.stem;
            if (stem.size() + added.size() > MAX_FILE_NAME_LEN)
                stem = trim_name(stem, "", MAX_FILE_NAME_LEN - added.size());
            candidate = stem + added;
        }
        if (!std::filesystem::exists(folder / candidate, ignored)) return candidate;
    }
}

void ensure_folder(const std::filesystem::path& folder) {
    if (!std::filesystem::is_directory(folder)) std::filesystem::create_directories(folder);
}

SafePath::SafePath(std::filesystem::path base_dir, bool overwrite)
    : main_base_dir_(std::move(base_dir)), overwrite_(overwrite) {}

std::filesystem::path SafePath::safe_path_in(const std::filesystem::path& folder, const std::string& name,
                                             bool overwrite) const {
    std::string clean = sanitize_fs_name(name);
    if (!overwrite) clean = free_name_in(clean, folder);
    return folder / clean;
}

std::filesystem::path SafePath::parent_of(const std::vector<std::string>& names) {
    if (names.size() <= 1) {
        ensure_folder(main_base_dir_);
        return main_base_dir_;
    }
    const std::vector<std::string> parent_names(names.begin(), names.end() - 1);
    if (auto cached = cache_.find(parent_names); cached != cache_.end()) return cached->second;
    // Folders reached as parents are shared, never numbered: two notebooks of
    // one stack meet in the same stack folder.
    std::filesystem::path folder = safe_path_in(parent_of(parent_names), parent_names.back(), true);
    create_folders_below(main_base_dir_, folder);
    cache_.emplace(parent_names, folder);
    return folder;
}

std::filesystem::path SafePath::get(const std::vector<std::string>& names) {
    if (auto cached = cache_.find(names); cached != cache_.end()) return cached->second;
    std::filesystem::path folder = safe_path_in(parent_of(names), names.back(), overwrite_);
    create_folders_below(main_base_dir_, folder);
    cache_.emplace(names, folder);
    return folder;
}

std::filesystem::path SafePath::get_file(const std::vector<std::string>& names) {
    return safe_path_in(parent_of(names), names.back(), overwrite_);
}

}  // namespace larkbox::exports
