#include "app/cli_app.h"
#include "app/not_built.h"

namespace larkbox::app {

void init_db(const InitDbArgs& /*args*/) { raise_not_built("init-db"); }

}  // namespace larkbox::app
