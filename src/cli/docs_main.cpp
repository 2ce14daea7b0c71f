// larkbox-docs: prints the bash completion, the zsh completion or the manual
// page of larkbox, written from the same command table the program parses
// with. The build runs it; it is not installed.
#include <cstdio>
#include <string>
#include <string_view>

#include "cli/command_docs.h"
#include "cli/command_tree.h"

int main(int argc, char** argv) {
    using namespace larkbox::cli;
    const std::string_view kind = argc == 2 ? argv[1] : "";
    const Operations operations;
    const CommandTree tree(operations);
    const CommandDoc root = describe_commands(tree.root);
    std::string text;
    if (kind == "bash")
        text = bash_completion(root);
    else if (kind == "zsh")
        text = zsh_completion(root);
    else if (kind == "man")
        text = man_page(root);
    else {
        std::fputs("usage: larkbox-docs bash|zsh|man (prints that text for larkbox to standard output)\n", stderr);
        return 2;
    }
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
