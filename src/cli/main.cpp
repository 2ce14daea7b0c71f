/*
 * Calls release_large_blocks_to_system before run gets the arguments; run's result is the exit
 * status.
 */
#include "cli/command_table.h"
#include "common/large_blocks.h"

int main(int argc, char** argv) {
    larkbox::release_large_blocks_to_system();
    return larkbox::cli::run(argc, argv);
}
