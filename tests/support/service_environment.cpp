/*
 * Copies the variables the service provides into this process's environment and later removes
 * three fixed names, without restoring values they had before.
 */
#include "support/service_environment.h"

#include <cstdlib>

namespace larkbox::test {

ServiceEnvironment::ServiceEnvironment(const FakeService& service) {
    for (const auto& [name, value] : service.env())
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
}

ServiceEnvironment::~ServiceEnvironment() {
    for (const char* name : {"LARKBOX_SERVICE_HOST", "LARKBOX_API_HOST", "LARKBOX_CA_BUNDLE"}) ::unsetenv(name);
}

}  // namespace larkbox::test
