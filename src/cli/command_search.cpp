#include <memory>

#include "app/config_defaults.h"
#include "cli/commands.h"
#include "cli/range_check.h"
#include "common/interrupt.h"

namespace larkbox::cli {

void add_search(CLI::App& root, const CommandSetup& setup) {
    CLI::App* cmd = root.add_subcommand("search", "Search the notes of the local database by their words.");
    auto v = std::make_shared<app::SearchArgs>();
    v->limit = app::config_defaults::SEARCH_LIMIT;
    // A backup on a read-only disk or in a folder of another user can be searched.
    add_read_database_option(*cmd, setup.database);
    cmd->add_option("-n,--notebook", v->notebooks, "Only notes from specific notebook(s). (Can be used multiple times)")
        ->allow_extra_args(false);
    cmd->add_option("-t,--tag", v->tags, "Only notes with specific tag(s). (Can be used multiple times)")
        ->allow_extra_args(false);
    cmd->add_flag("--trash", v->include_trash, "Also search notes in the trash.");
    cmd->add_option("--limit", v->limit, "Show at most this many notes.")
        ->check(range_check(app::SEARCH_LIMIT_RANGE))
        ->capture_default_str();
    cmd->add_flag("--json", v->json, "Print one JSON object per line.");
    cmd->add_option("words", v->words,
                    "Words to find (all of them); \"a phrase\" in quotes, word* for words that start so.")
        ->required();
    setup.actions[cmd] = [v, &database = setup.database, &ops = setup.ops] {
        // Ctrl-C while the index is built leaves the file as it was.
        const InterruptSignalScope interrupt_signals;
        app::SearchArgs args = *v;
        args.database = database;
        ops.search(args);
    };
}

}  // namespace larkbox::cli
