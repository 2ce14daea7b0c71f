/*
 * Turns the CLI11 command tree into plain CommandDoc and OptionDoc values. describe calls itself
 * for each named subcommand, while the options of an unnamed one are merged into its parent by
 * add_group_options. Each option passes through describe_option, and describe_value works out the
 * kind of its value by splitting the type text that CLI11 reports.
 */
#include "cli/command_docs.h"

#include <algorithm>

#include "common/config.h"

namespace larkbox::cli {

namespace {

// CLI11 describes a value as "TEXT:FILE" or "TEXT:{a,b,c}": the type, then
// what each check adds.
std::vector<std::string> type_parts(const CLI::Option& option) {
    std::vector<std::string> parts;
    std::string rest = option.get_type_name();
    // Splitting stops once the rest begins with a brace, so a colon inside a set survives:
    // "TEXT:{a:b,c}" gives "TEXT" and "{a:b,c}".
    for (std::size_t colon; (colon = rest.find(':')) != std::string::npos && !rest.starts_with("{");) {
        parts.push_back(rest.substr(0, colon));
        rest = rest.substr(colon + 1);
    }
    // The remainder is added even when no colon was found, so the result has at least one part and
    // describe_value may call front().
    parts.push_back(rest);
    return parts;
}

std::vector<std::string> split_set(const std::string& braced) {
    std::vector<std::string> items;
    std::string item;
    // Drops the first and last character, the braces, so the text must be at least two long, which
    // the caller checks. "{a,b,c}" gives three items and "{}" gives one empty item.
    for (const char c : braced.substr(1, braced.size() - 2)) {
        if (c == ',') {
            items.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    // No comma follows the last item, so it is added here.
    items.push_back(item);
    return items;
}

void describe_value(const CLI::Option& option, OptionDoc& doc) {
    // The early return leaves kind at none and value_name empty, which marks an option without a
    // value.
    if (option.get_items_expected_max() == 0) return;  // a flag
    const auto parts = type_parts(option);
    doc.value_name = parts.front();
    // A first choice from the leading type; the loop below replaces it when a check says more.
    doc.kind = doc.value_name == "INT" || doc.value_name == "UINT" || doc.value_name == "FLOAT" ? ValueKind::number
                                                                                                : ValueKind::text;
    // "TEXT:FILE" starts as text and ends as a file named "FILE"; "TEXT:{a,b}" ends as a choice
    // between a and b. If several parts match, the last one wins.
    for (const std::string& part : parts) {
        if (part == "FILE" || part == "DIRECTORY") {
            doc.kind = part == "FILE" ? ValueKind::file : ValueKind::directory;
            doc.value_name = part;
        } else if (part.size() > 1 && part.front() == '{' && part.back() == '}') {
            doc.kind = ValueKind::choice;
            doc.choices = split_set(part);
            doc.value_name = "CHOICE";
        }
    }
}

OptionDoc describe_option(const CLI::Option& option) {
    OptionDoc doc;
    for (const std::string& name : option.get_snames()) doc.names.push_back("-" + name);
    for (const std::string& name : option.get_lnames()) doc.names.push_back("--" + name);
    // Must be decided before the next line, which gives a positional its name and so fills the
    // list.
    doc.positional = doc.names.empty();
    if (doc.positional) doc.names.push_back(option.get_name(true));
    doc.help = option.get_description();
    describe_value(option, doc);
    doc.default_value = option.get_default_str();
    doc.envname = option.get_envname();
    doc.required = option.get_required();
    doc.repeatable = option.get_items_expected_max() > 1;
    return doc;
}

// An unnamed subcommand is an option group of its parent; one that allows
// at most one of its options makes them exclude each other.
void add_group_options(const CLI::App& group, std::vector<OptionDoc>& options) {
    // Compares the full name lists with the options gathered so far, so the parent's own options
    // must already be in the list.
    const auto known = [&options](const OptionDoc& doc) {
        return std::any_of(options.begin(), options.end(), [&doc](const OptionDoc& o) { return o.names == doc.names; });
    };
    std::vector<OptionDoc> members;
    for (const CLI::Option* option : group.get_options()) {
        OptionDoc doc = describe_option(*option);
        // The group's own help flag repeats its parent's.
        if (!known(doc)) members.push_back(std::move(doc));
    }
    // The members are gathered completely first, because each one needs the names of all the
    // others. In a group of "-a", "--all" and a separate "--one", the last excludes both "-a" and
    // "--all".
    if (group.get_require_option_max() == 1) {
        for (OptionDoc& member : members)
            for (const OptionDoc& other : members)
                if (&other != &member)
                    member.excludes.insert(member.excludes.end(), other.names.begin(), other.names.end());
    }
    options.insert(options.end(), members.begin(), members.end());
}

CommandDoc describe(const CLI::App& app, std::vector<std::string> path) {
    CommandDoc doc;
    doc.path = std::move(path);
    doc.help = app.get_description();
    // Kept apart and appended at the end, so positionals follow the named options, including those
    // merged from groups.
    std::vector<OptionDoc> positionals;
    for (const CLI::Option* option : app.get_options()) {
        OptionDoc described = describe_option(*option);
        (described.positional ? positionals : doc.options).push_back(std::move(described));
    }
    // Given a filter, CLI11 goes through the defined subcommands; without one it returns only
    // those parsed from a command line. This filter accepts each of them.
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        if (sub->get_name().empty()) {
            add_group_options(*sub, doc.options);
            continue;
        }
        // A copy, because doc.path is needed unchanged for the next subcommand.
        std::vector<std::string> sub_path = doc.path;
        sub_path.push_back(sub->get_name());
        doc.commands.push_back(describe(*sub, std::move(sub_path)));
    }
    doc.options.insert(doc.options.end(), positionals.begin(), positionals.end());
    return doc;
}

}  // namespace

// The root starts with an empty path, so its own name is not part of any path; command_line_of
// puts the program name in front.
CommandDoc describe_commands(const CLI::App& root) { return describe(root, {}); }

std::string command_line_of(const CommandDoc& command) {
    std::string text = PROGRAM_NAME;
    for (const std::string& word : command.path) text += " " + word;
    return text;
}

}  // namespace larkbox::cli
