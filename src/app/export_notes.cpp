#include "app/operations.h"
#include "app/not_built.h"

namespace larkbox::app {

void export_notes(const ExportArgs& /*args*/) { raise_not_built("export"); }

}  // namespace larkbox::app
