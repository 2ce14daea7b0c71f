#pragma once

#include <string>

namespace larkbox::desktop {

// Registers the program with the desktop as the application that sends its
// notifications (GLib's GApplication); false when the session has no bus
// for them, and notifications are then only logged.
bool register_for_notifications();

// Shows a desktop notification (GLib's GNotification) from any thread, and
// logs it, so that the log file and the page have it too.
void send_desktop_notification(const std::string& title, const std::string& body);

}  // namespace larkbox::desktop
