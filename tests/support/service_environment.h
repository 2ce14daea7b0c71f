#pragma once

#include "support/fake_service.h"

namespace larkbox::test {

// Points the clients of this process at the stand-in service while the
// object lives, through the same environment settings a subprocess gets.
class ServiceEnvironment {
public:
    explicit ServiceEnvironment(const FakeService& service);
    ~ServiceEnvironment();
    ServiceEnvironment(const ServiceEnvironment&) = delete;
    ServiceEnvironment& operator=(const ServiceEnvironment&) = delete;
};

}  // namespace larkbox::test
