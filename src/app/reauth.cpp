#include "app/cli_app.h"
#include "app/not_built.h"

namespace larkbox::app {

void reauth(const ReauthArgs& /*args*/) { raise_not_built("reauth"); }

}  // namespace larkbox::app
