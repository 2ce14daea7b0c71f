#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "common/errors.h"

namespace larkbox::desktop {

// An evaluation of a script expression in the page that failed.
class PageScriptError : public LarkboxError {
public:
    using LarkboxError::LarkboxError;
};

// Evaluates script expressions in the page from any thread other than the
// window's own and waits for the value: texts as themselves, null and
// undefined as "", anything else as JSON text. Failures are PageScriptError.
class PageScriptRunner {
public:
    virtual ~PageScriptRunner() = default;
    virtual std::string evaluate_script(const std::string& script) = 0;
};

// The page once the window exists; empty before. Safe to read from any thread.
class PageSlot {
public:
    void set(std::shared_ptr<PageScriptRunner> page) {
        std::lock_guard lock(mutex_);
        page_ = std::move(page);
    }
    std::shared_ptr<PageScriptRunner> get() const {
        std::lock_guard lock(mutex_);
        return page_;
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<PageScriptRunner> page_;
};

// A text as a JavaScript string literal (JSON, ill-formed UTF-8 replaced).
std::string js_string_literal(const std::string& text);

}  // namespace larkbox::desktop
