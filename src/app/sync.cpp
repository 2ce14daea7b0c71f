#include "app/cli_app.h"
#include "app/not_built.h"

namespace larkbox::app {

void sync(const SyncArgs& /*args*/) { raise_not_built("sync"); }

}  // namespace larkbox::app
