#include "app/cli_app.h"
#include "app/not_built.h"

namespace larkbox::app {

void manage_list(const std::filesystem::path&, const std::optional<std::string>&, bool) {
    raise_not_built("manage list");
}

}  // namespace larkbox::app
