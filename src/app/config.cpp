/*
 * Supplies a fallback for each build macro the build leaves undefined and exposes both as linkable
 * constants.
 */
#include "app/config.h"

#ifndef LARKBOX_API_DATA_EVERNOTE
#define LARKBOX_API_DATA_EVERNOTE ""
#endif
#ifndef LARKBOX_API_DATA_YINXIANG
#define LARKBOX_API_DATA_YINXIANG ""
#endif

namespace larkbox::app {

const char* const API_DATA_EVERNOTE = LARKBOX_API_DATA_EVERNOTE;
const char* const API_DATA_YINXIANG = LARKBOX_API_DATA_YINXIANG;

}  // namespace larkbox::app
