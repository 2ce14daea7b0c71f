#include "app/operations.h"

#include <utility>

#include "app/database_lock.h"
#include "app/open_database.h"
#include "common/errors.h"
#include "common/log.h"
#include "export/tree/export_tree.h"
#include "export/note_exporter.h"
#include "storage/storage_errors.h"

namespace larkbox::app {

namespace {

const char* py_bool(bool value) { return value ? "True" : "False"; }

}  // namespace

void export_notes(const ExportArgs& args) {
    const Logger logger = get_logger("cli_app");
    const storage::SqliteStorage storage = get_storage(args.database);
    const DatabaseLock lock(args.database);
    logger.info(
        "Export request: database={}, output_path={}, single_notes={}, include_trash={}, no_export_date={}, "
        "add_guid={}, add_metadata={}, overwrite={}, only_modified={}, separate_attachments={}, export_md={}, "
        "export_html={}, notebook_filters={}, tag_filters={}",
        args.database.string(), args.output_path.string(), py_bool(args.single_notes), py_bool(args.include_trash),
        py_bool(args.no_export_date), py_bool(args.add_guid), py_bool(args.add_metadata), py_bool(args.overwrite),
        py_bool(args.only_modified), py_bool(args.separate_attachments), py_bool(args.export_md),
        py_bool(args.export_html), args.notebooks.size(), args.tags.size());
    raise_on_old_database_version(storage);

    exports::NoteExporter exporter(storage, {.target_dir = args.output_path,
                                             .single_notes = args.single_notes,
                                             .export_trash = args.include_trash,
                                             .no_export_date = args.no_export_date,
                                             .add_guid = args.add_guid,
                                             .add_metadata = args.add_metadata,
                                             .overwrite = args.overwrite,
                                             .only_modified = args.only_modified,
                                             .separate_attachments = args.separate_attachments,
                                             .export_md = args.export_md,
                                             .export_html = args.export_html,
                                             .markdown_flavor = args.markdown_flavor,
                                             .filter_notebooks = args.notebooks,
                                             .filter_tags = args.tags});
    try {
        exporter.export_notebooks();
    } catch (const DatabaseEmptyError&) {
        throw ProgramTerminatedError(
            "Database is empty, nothing to export. Execute sync command to populate database first!");
    } catch (const exports::ExportFolderError& e) {
        throw ProgramTerminatedError(e.what());
    }
    if (exporter.exported_notes_count > 0)
        logger.info("All notes have been exported!");
    else
        logger.info("Export completed.");
}

}  // namespace larkbox::app
