#include "app/cli_app.h"
#include "app/not_built.h"

namespace larkbox::app {

void manage_ping(const std::string&, int, bool) { raise_not_built("manage ping"); }

}  // namespace larkbox::app
