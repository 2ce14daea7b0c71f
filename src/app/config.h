#pragma once

// Settings of the sign-in front end that the build provides.
namespace larkbox::app {

// The built-in consumer pairs, scrambled (see unscramble). Empty when the
// build was made without them; users then give their own with --api-data.
extern const char* const API_DATA_EVERNOTE;
extern const char* const API_DATA_YINXIANG;

}  // namespace larkbox::app
