#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "desktop/page_script.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace larkbox::desktop {

struct WindowOptions {
    std::string title;
    std::string url;
    int width = 1020;
    int height = 820;
    // The page inspector is available (right click, "Inspect Element").
    bool debug = false;
    // A WebDriver started the program and may control the page.
    bool automation = false;
};

// Answers one page call: method name and argument to the result. Runs on a
// thread of its own; a thrown error becomes a rejected promise in the page.
using BridgeHandler = std::function<nlohmann::json(const std::string& method, const nlohmann::json& argument)>;

// The window: a GTK window with a WebKit view on the application's page.
// The page calls `window.larkbox.call(method, arg)` and gets a promise. The
// view never leaves the page: links elsewhere open in the system's browser.
// Create and run it on the main thread after gtk_init; it lives as long as
// the process.
class WebViewWindow : public PageScriptRunner {
public:
    WebViewWindow(WindowOptions options, BridgeHandler handler);
    WebViewWindow(const WebViewWindow&) = delete;
    WebViewWindow& operator=(const WebViewWindow&) = delete;

    // False when the file is not a usable image.
    bool set_icon(const std::filesystem::path& icon);
    // Runs on the main thread when the user closes the window.
    void on_closing(std::function<void()> handler);
    // Shows the window and runs the event loop until the window is closed;
    // start runs on a thread of its own once the loop is running.
    void run(std::function<void()> start);

    // From any thread but the main one; waits for the page's answer.
    std::string evaluate_script(const std::string& script) override;

    // Whether the address is the application's page (any fragment), or,
    // for a page served over HTTP during development, of its origin.
    bool is_own_page(const std::string& uri) const;

private:
    struct Callbacks;
    void connect_signals();
    void receive_call(const std::string& message);
    void settle(std::int64_t id, bool ok, const std::string& value_json);
    void evaluate_without_answer(std::string script);

    WindowOptions options_;
    BridgeHandler handler_;
    std::function<void()> closing_;
    std::function<void()> start_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
};

}  // namespace larkbox::desktop
