/*
 * Shows the page in a GTK window with a WebKit view and links it to the application in both
 * directions. A page call arrives as a script message on the main thread, is checked, runs the
 * handler on a thread of its own and is settled by a script sent back to the page. Scripts from
 * other threads are passed to the main loop, because the view is used there. Navigation is
 * confined to the application's own page; links that the user clicks go to the system's opener.
 * run blocks until the window is destroyed.
 */
#include "desktop/webview_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <future>
#include <thread>

#include <fmt/format.h>

#include "common/log.h"
#include "desktop/page_address.h"
#include "desktop/system_opener.h"

namespace larkbox::desktop {

namespace {

const Logger& logger() {
    static const Logger instance = get_logger("desktop.window");
    return instance;
}

// Gives the page `window.larkbox.call(method, arg)`: each call posts a
// message to the application and waits for `__settle` with its id.
constexpr const char* kBridgeScript = R"js(
(() => {
  const pending = new Map();
  let nextId = 1;
  const bridge = {
    call(method, arg) {
      return new Promise((resolve, reject) => {
        const id = nextId++;
        pending.set(id, { resolve, reject });
        try {
          window.webkit.messageHandlers.larkbox.postMessage(
            JSON.stringify({ id, method: String(method), arg: arg === undefined ? null : arg }));
        } catch (error) {
          pending.delete(id);
          reject(error);
        }
      });
    },
    __settle(id, ok, value) {
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      if (ok) call.resolve(value); else call.reject(new Error(value));
    },
  };
  Object.defineProperty(window, 'larkbox', { value: Object.freeze(bridge) });
})();
)js";

template <typename F>
GCallback callback(F* function) {
    return reinterpret_cast<GCallback>(function);
}

// Decides which clicked links may reach the system's opener; a link with another scheme is
// dropped.
bool opens_in_browser(const std::string& uri) {
    return uri.starts_with("http://") || uri.starts_with("https://") || uri.starts_with("mailto:");
}

// An evaluation on the main thread whose answer a waiting thread takes.
struct Evaluation {
    WebKitWebView* view;
    std::string script;
    std::promise<std::string> answer;
    // False when nobody waits on the promise: a result is then dropped and an error goes to the
    // debug log only.
    bool wanted = true;
};

// Strings come back bare, other values as JSON: 1 + 1 gives 2, and an object gives its JSON text.
// Undefined and null both give an empty string, so a caller cannot tell them from an empty string
// result.
std::string value_text(JSCValue* value) {
    if (jsc_value_is_undefined(value) || jsc_value_is_null(value)) return {};
    std::unique_ptr<char, decltype(&g_free)> text(
        jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0), &g_free);
    return text ? std::string(text.get()) : std::string();
}

// Takes ownership back from the user data pointer first, so the evaluation is freed on both the
// error and the success path.
void finish_evaluation(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Evaluation> evaluation(static_cast<Evaluation*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (!value) {
        const std::string message = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        if (evaluation->wanted)
            evaluation->answer.set_exception(std::make_exception_ptr(PageScriptError(message)));
        else
            logger().debug("A page call failed: {}", message);
        return;
    }
    // The text is copied out before the reference to the value is given back.
    std::string text = value_text(value);
    g_object_unref(value);
    if (evaluation->wanted) evaluation->answer.set_value(std::move(text));
}

gboolean start_evaluation(gpointer data) {
    auto* evaluation = static_cast<Evaluation*>(data);
    webkit_web_view_evaluate_javascript(evaluation->view, evaluation->script.c_str(), -1, nullptr, nullptr, nullptr,
                                        &finish_evaluation, evaluation);
    // Runs once per evaluation: a second run would use an object that finish_evaluation may
    // already have deleted.
    return G_SOURCE_REMOVE;
}

}  // namespace

// The GTK signal handlers, with access to the window's members.
struct WebViewWindow::Callbacks {
    static void script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        auto* window = static_cast<WebViewWindow*>(data);
        const char* uri = webkit_web_view_get_uri(window->view_);
        // Checks the address the view shows at this moment, so a page other than the application's
        // own cannot reach the handler through the bridge.
        if (!uri || !window->is_own_page(uri)) {
            logger().warning("Ignored a bridge call from {}", uri ? uri : "an unknown page");
            return;
        }
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        std::unique_ptr<char, decltype(&g_free)> text(jsc_value_to_string(value), &g_free);
        // A missing text is passed on as an empty string, which receive_call rejects as malformed.
        window->receive_call(text ? text.get() : "");
    }

    static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer data) {
        // FALSE leaves other decisions, such as those about responses, to WebKit's default. Every
        // later path returns TRUE, because the decision has then been made here.
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return FALSE;
        auto* window = static_cast<WebViewWindow*>(data);
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // Only a navigation inside the view may load the own page. A request for a new window is
        // refused in any case, though a clicked web link in it still goes to the browser.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && window->is_own_page(uri)) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        webkit_policy_decision_ignore(decision);
        // Only a link the user activated goes to the browser; a frame, a
        // redirect or a script must not start programs on their own.
        const bool user_started =
            webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
            webkit_navigation_action_is_user_gesture(action);
        if (!user_started) {
            logger().info("Ignored a navigation to {} that no click started", uri);
            return TRUE;
        }
        if (opens_in_browser(uri)) {
            // run_command waits for the opener to end, which would freeze the window on the main
            // thread. The address is copied into the thread, and the exception is caught there
            // because one that escapes a thread ends the program.
            std::thread([uri] {
                try {
                    run_command(opener_command(uri));
                } catch (const std::exception& e) {
                    logger().warning("Cannot open {} in the browser: {}", uri, e.what());
                }
            }).detach();
        }
        return TRUE;
    }

    static gboolean delete_event(GtkWidget*, GdkEvent*, gpointer data) {
        auto* window = static_cast<WebViewWindow*>(data);
        if (window->closing_) window->closing_();
        // FALSE lets GTK go on to destroy the window; that emits "destroy", which quits the main
        // loop and lets run return.
        return FALSE;
    }

    static void destroy(GtkWidget*, gpointer) { gtk_main_quit(); }

    static gboolean started(gpointer data) {
        auto* window = static_cast<WebViewWindow*>(data);
        // On its own thread, so the start function may wait for evaluate_script, which throws on
        // the main thread.
        if (window->start_) std::thread(window->start_).detach();
        return G_SOURCE_REMOVE;
    }

    static WebKitWebView* create_web_view(WebKitAutomationSession*, gpointer data) {
        // The automation session is given the existing view, so it drives the page in this window
        // instead of a new one.
        return static_cast<WebViewWindow*>(data)->view_;
    }

    static void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, "larkbox-desktop");
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view", callback(&create_web_view), data);
    }
};

WebViewWindow::WebViewWindow(WindowOptions options, BridgeHandler handler)
    : options_(std::move(options)), handler_(std::move(handler)) {
    // Nothing of the page is kept: no cookies, storage, caches or HSTS
    // entries under the user's folders. The application writes only its
    // database, logs, settings and exports.
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    if (options_.automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", callback(&Callbacks::automation_started), this);
    }
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The name must be the same in three places: here, in the signal's detail below and in
    // messageHandlers.larkbox in the bridge script.
    webkit_user_content_manager_register_script_message_handler(content, "larkbox");
    // Injected at document start, so window.larkbox exists before the page's own scripts run, and
    // in the top frame only, so embedded frames do not get the bridge object.
    WebKitUserScript* script = webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    g_signal_connect(content, "script-message-received::larkbox", callback(&Callbacks::script_message), this);

    // The context, the content manager and the automation flag can be set only while the view is
    // constructed, so all three must be ready by now.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                         "is-controlled-by-automation", options_.automation ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    g_object_unref(context);  // the view holds it
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, options_.debug ? TRUE : FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // The page's ES modules load from beside it; WebKit treats every file
    // URL as its own origin otherwise.
    webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), options_.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), options_.width, options_.height);
    // The container takes over the view's floating reference; from here on the view belongs to the
    // window.
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    connect_signals();
}

void WebViewWindow::connect_signals() {
    g_signal_connect(view_, "decide-policy", callback(&Callbacks::decide_policy), this);
    g_signal_connect(window_, "delete-event", callback(&Callbacks::delete_event), this);
    g_signal_connect(window_, "destroy", callback(&Callbacks::destroy), this);
}

bool WebViewWindow::set_icon(const std::filesystem::path& icon) {
    // The null in place of an error pointer drops GTK's reason; the caller learns only whether the
    // icon was set.
    return gtk_window_set_icon_from_file(GTK_WINDOW(window_), icon.c_str(), nullptr) == TRUE;
}

// The main thread reads this handler without a lock, so it has to be set before run.
void WebViewWindow::on_closing(std::function<void()> handler) { closing_ = std::move(handler); }

void WebViewWindow::run(std::function<void()> start) {
    start_ = std::move(start);
    webkit_web_view_load_uri(view_, options_.url.c_str());
    gtk_widget_show_all(window_);
    // An idle callback fires only once the main loop turns, so the start function does not run
    // before gtk_main is under way.
    g_idle_add(&Callbacks::started, this);
    gtk_main();
}

std::string WebViewWindow::evaluate_script(const std::string& script) {
    // The answer is delivered by the main loop, so waiting for it on the loop's own thread would
    // block forever.
    if (g_main_context_is_owner(g_main_context_default()))
        throw PageScriptError("A page script cannot be awaited on the window's own thread");
    auto evaluation = std::make_unique<Evaluation>();
    evaluation->view = view_;
    evaluation->script = script;
    // The future is taken before the evaluation is handed over, because finish_evaluation may
    // delete it at any time after that.
    std::future<std::string> answer = evaluation->answer.get_future();
    g_main_context_invoke(nullptr, &start_evaluation, evaluation.release());
    // Blocks until the script has been evaluated; a script error is rethrown here as
    // PageScriptError.
    return answer.get();
}

// Does not wait, so it may also be called on the main thread.
void WebViewWindow::evaluate_without_answer(std::string script) {
    auto evaluation = std::make_unique<Evaluation>();
    evaluation->view = view_;
    evaluation->script = std::move(script);
    evaluation->wanted = false;
    g_main_context_invoke(nullptr, &start_evaluation, evaluation.release());
}

bool WebViewWindow::is_own_page(const std::string& uri) const { return is_own_page_address(options_.url, uri); }

void WebViewWindow::receive_call(const std::string& message) {
    const nlohmann::json call = nlohmann::json::parse(message, nullptr, false);
    // The id must be an integer and the method a string: {"id": "7", "method": "x"} is refused,
    // while {"id": 7, "method": "x"} passes and its missing arg becomes null.
    if (call.is_discarded() || !call.is_object() || !call.contains("id") || !call["id"].is_number_integer() ||
        !call.contains("method") || !call["method"].is_string()) {
        logger().warning("Ignored a malformed bridge call");
        return;
    }
    const std::int64_t id = call["id"].get<std::int64_t>();
    std::string method = call["method"].get<std::string>();
    nlohmann::json argument = call.value("arg", nlohmann::json());
    // Each call has its own thread, so a slow one does not block the window. Handlers can
    // therefore overlap and finish in another order than they began; the id leads each answer to
    // its promise.
    std::thread([this, id, method = std::move(method), argument = std::move(argument)] {
        try {
            const nlohmann::json result = handler_(method, argument);
            settle(id, true, result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        } catch (const std::exception& e) {
            // The message is turned into a quoted literal first, so quotes or line breaks in it
            // cannot break the script that carries it.
            settle(id, false, js_string_literal(e.what()));
        } catch (...) {
            settle(id, false, js_string_literal("unknown error"));
        }
    }).detach();
}

// The value goes into the script unquoted, so it must already be a JavaScript expression: id 7,
// true and [1] give window.larkbox && window.larkbox.__settle(7, true, [1]). The leading test
// makes the script do nothing on a page without the bridge.
void WebViewWindow::settle(std::int64_t id, bool ok, const std::string& value_json) {
    evaluate_without_answer(
        fmt::format("window.larkbox && window.larkbox.__settle({}, {}, {})", id, ok ? "true" : "false", value_json));
}

}  // namespace larkbox::desktop
