#include "desktop/desktop_notification.h"

#include <gio/gio.h>

#include <memory>

#include "common/log.h"

namespace larkbox::desktop {

namespace {

const Logger& logger() {
    static const Logger instance = get_logger("desktop.notification");
    return instance;
}

// The application id the desktop files name the program by.
constexpr const char* APPLICATION_ID = "io.github.larkbox.Larkbox";

struct Message {
    std::string title;
    std::string body;
};

// On the main loop: GApplication is not made for calls from other threads.
gboolean send_on_main_loop(gpointer data) {
    const std::unique_ptr<Message> message(static_cast<Message*>(data));
    GApplication* application = g_application_get_default();
    if (!application) return G_SOURCE_REMOVE;
    GNotification* notification = g_notification_new(message->title.c_str());
    g_notification_set_body(notification, message->body.c_str());
    g_notification_set_priority(notification, G_NOTIFICATION_PRIORITY_HIGH);
    g_application_send_notification(application, "sync-outcome", notification);
    g_object_unref(notification);
    return G_SOURCE_REMOVE;
}

}  // namespace

bool register_for_notifications() {
    // Kept for the life of the process: the desktop knows the program by it.
    GApplication* application = g_application_new(APPLICATION_ID, G_APPLICATION_NON_UNIQUE);
    GError* error = nullptr;
    if (!g_application_register(application, nullptr, &error)) {
        logger().debug("Desktop notifications are not available: {}", error ? error->message : "no session bus");
        if (error) g_error_free(error);
        g_object_unref(application);
        return false;
    }
    g_application_set_default(application);
    return true;
}

void send_desktop_notification(const std::string& title, const std::string& body) {
    logger().info("Notification: {}: {}", title, body);
    // The main loop takes the message over (send_on_main_loop).
    g_main_context_invoke(nullptr, send_on_main_loop, std::make_unique<Message>(Message{title, body}).release());
}

}  // namespace larkbox::desktop
