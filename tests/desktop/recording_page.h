#pragma once

#include <string>
#include <vector>

#include "desktop/page_script.h"

namespace larkbox::desktop {

// A page that records the scripts it is given, answers each with `answer`
// and fails those that contain `fail_on`.
class RecordingPage : public PageScriptRunner {
public:
    std::string evaluate_script(const std::string& script) override {
        scripts.push_back(script);
        if (!fail_on.empty() && script.find(fail_on) != std::string::npos) throw PageScriptError("page is gone");
        return answer;
    }
    std::vector<std::string> scripts;
    std::string fail_on;
    std::string answer;
};

}  // namespace larkbox::desktop
