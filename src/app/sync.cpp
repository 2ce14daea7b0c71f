#include "app/operations.h"
#include "app/not_built.h"

namespace larkbox::app {

void sync(const SyncArgs& /*args*/) { raise_not_built("sync"); }

}  // namespace larkbox::app
