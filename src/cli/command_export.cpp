/*
 * Registers the export command and, once it is chosen, hands one app::ExportArgs to
 * ops.export_notes. Parsing writes most options straight into the ExportArgs kept in a shared
 * ExportValues. The strings that need converting or moving wait beside it and are merged in when
 * the action runs. The action holds the shared pointer, so the storage the options write to
 * outlives this function.
 */
#include <memory>

#include "cli/commands.h"
#include "cli/path_types.h"
#include "cli/range_check.h"

namespace larkbox::cli {

namespace {

struct ExportValues {
    app::ExportArgs args;
    std::string output_path;
    // The default is spelled from the enum, so the help text shows the flavor's own name and a run
    // without --markdown-flavor stays plain.
    std::string markdown_flavor{markup::markdown_flavor_name(markup::MarkdownFlavor::plain)};
    std::string markdown_links = "relative";
};

}  // namespace

void add_export(CLI::App& root, const CommandSetup& setup) {
    CLI::App* cmd = root.add_subcommand("export", "Export all notes from local database into ENEX files.");
    auto v = std::make_shared<ExportValues>();
    add_database_option(*cmd, setup.database);
    // The options below keep references to the fields of this object, so e must stay a reference
    // into *v; with a copy the parsed values would not reach the action.
    exports::NoteExporterOptions& e = v->args.options;
    cmd->add_flag("--single-notes", e.single_notes, "Export single notes instead of notebooks.");
    cmd->add_flag("--include-trash", e.export_trash, "Include notes from trash into export.");
    cmd->add_flag("--no-export-date", e.no_export_date,
                  "Don't timestamp exported ENEX files. (e.g. to prevent backup chunking with zero changes)");
    cmd->add_flag("--add-guid", e.add_guid,
                  "Add GUID meta field to every exported note. "
                  "(GUID is a unique note identifier used internally by Evernote)");
    cmd->add_flag("--add-metadata", e.add_metadata,
                  "Add <note-custom-metadata> block to every exported note. (Advanced option)");
    cmd->add_flag("--overwrite", e.overwrite, "Overwrite existing ENEX files.");
    cmd->add_flag("--only-modified", e.only_modified,
                  "When overwriting, only rewrite files whose note content actually changed.");
    cmd->add_flag("--separate-attachments", e.separate_attachments,
                  "Also export note attachments as separate files under NotebooksAttachments/.");
    cmd->add_flag("--export-md", e.export_md, "Also export notes as Markdown under output_path_md/.");
    cmd->add_flag("--export-html", e.export_html, "Also export notes as HTML under output_path_html/.");
    cmd->add_flag("--shared-permissions", e.shared_permissions,
                  "Create export folders and files with the umask's permissions instead of for you alone "
                  "(folders 0700, files 0600).");
    cmd->add_option("--markdown-flavor", v->markdown_flavor,
                    "Markdown of --export-md: plain, or gfm for GitHub's (tables, task lists, fenced code, "
                    "YAML front matter).")
        ->check(CLI::IsMember({"plain", "gfm"}))
        ->capture_default_str();
    cmd->add_option("--markdown-links", v->markdown_links,
                    "Links between notes in --export-md: relative (paths to the .md files), or wiki for "
                    "[[Note|text]] as wiki-style editors read them.")
        ->check(CLI::IsMember({"relative", "wiki"}))
        ->capture_default_str();
    cmd->add_option("--max-notes-per-file", e.max_notes_per_file,
                    "Split each notebook's ENEX file into parts of at most N notes (Inbox.enex, "
                    "Inbox (part 2).enex, ...), for importers that stop at a count.")
        ->check(range_check(app::MAX_NOTES_PER_FILE_RANGE));
    // transform may rewrite the typed text before it is converted, unlike check, so a size with a
    // unit can end up in max_file_size.
    cmd->add_option("--max-file-size", e.max_file_size,
                    "Split each notebook's ENEX file into parts of at most SIZE (such as 100MB or 2GiB), between "
                    "notes; a larger note gets a part of its own.")
        ->transform(byte_size_check());
    // Each -n takes exactly one value. Otherwise `export -n Inbox out/` would read out/ as a
    // second notebook and then miss the required output_path.
    cmd->add_option("-n,--notebook", e.filter_notebooks,
                    "Export notes from specific notebook(s). (Can be used multiple times)")
        ->allow_extra_args(false);
    cmd->add_option("-t,--tag", e.filter_tags, "Export notes with specific tag(s). (Can be used multiple times)")
        ->allow_extra_args(false);
    cmd->add_option("output_path", v->output_path, "Directory to export notes into.")
        ->required()
        ->transform(dir_only());
    setup.actions[cmd] = [v, &database = setup.database, &ops = setup.ops] {
        app::ExportArgs args = v->args;
        // Read when the action runs, not at registration: run() replaces the database string with
        // its resolved path after parsing.
        args.database = database;
        args.options.target_dir = v->output_path;
        // IsMember has let through just plain and gfm by now, so the fallback only covers a name
        // that the parser of flavors does not know.
        args.options.markdown_flavor =
            markup::parse_markdown_flavor(v->markdown_flavor).value_or(markup::MarkdownFlavor::plain);
        // A plain comparison is enough because IsMember admits two values: wiki gives true,
        // relative gives false.
        args.options.wiki_links = v->markdown_links == "wiki";
        ops.export_notes(args);
    };
}

}  // namespace larkbox::cli
