/*
 * Runs one export: opens the backup, takes the database lock, refuses a database that needs a full
 * resync and leaves the actual work to a NoteExporter. An empty database and an export folder
 * error become ProgramTerminatedError here; other exceptions from the exporter pass through to the
 * caller.
 */
#include "app/operations.h"

#include "app/database_lock.h"
#include "app/open_database.h"
#include "common/errors.h"
#include "common/log.h"
#include "export/note_exporter.h"
#include "export/tree/export_tree.h"
#include "storage/storage_errors.h"

namespace larkbox::app {

void export_notes(const ExportArgs& args) {
    const Logger logger = get_logger("cli_app");
    const storage::SqliteStorage storage = get_storage(args.database);
    // Held until the function returns or throws, so the version check and the whole export run
    // under it.
    const DatabaseLock lock(args.database, args.stop);
    const exports::NoteExporterOptions& o = args.options;
    logger.info("Export request: database={}, output_path={}, single_notes={}, include_trash={}, no_export_date={}, "
                "add_guid={}, add_metadata={}, overwrite={}, only_modified={}, separate_attachments={}, export_md={}, "
                "export_html={}, notebook_filters={}, tag_filters={}",
                args.database.string(), o.target_dir.string(), flag_text(o.single_notes), flag_text(o.export_trash),
                flag_text(o.no_export_date), flag_text(o.add_guid), flag_text(o.add_metadata), flag_text(o.overwrite),
                flag_text(o.only_modified), flag_text(o.separate_attachments), flag_text(o.export_md),
                flag_text(o.export_html), o.filter_notebooks.size(), o.filter_tags.size());
    raise_on_old_database_version(storage);

    exports::NoteExporter exporter(storage, args.options, args.stop);
    try {
        exporter.export_notebooks();
    } catch (const DatabaseEmptyError&) {
        throw ProgramTerminatedError(
            "Database is empty, nothing to export. Execute sync command to populate database first!");
    } catch (const exports::ExportFolderError& e) {
        throw ProgramTerminatedError(e.what());
    }
    // A count of zero is no failure here, since DatabaseEmptyError has already ended the run
    // above; only the closing message differs.
    if (exporter.exported_notes_count > 0)
        logger.info("All notes have been exported!");
    else
        logger.info("Export completed.");
}

}  // namespace larkbox::app
