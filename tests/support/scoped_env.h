#pragma once

#include <optional>
#include <string>

namespace larkbox::test {

// Sets (or, given no value, removes) one environment variable of this
// process while the object lives, and puts the old value back after.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace larkbox::test
