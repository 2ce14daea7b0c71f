#include "app/cli_app.h"
#include "app/not_built.h"

namespace larkbox::app {

void manage_check(const std::filesystem::path&, bool) { raise_not_built("manage check"); }

}  // namespace larkbox::app
