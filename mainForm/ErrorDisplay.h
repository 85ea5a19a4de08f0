// The application's error display, shared by the event loop's last resort
// (app/) and the window's handlers.
#pragma once

class QString;

// A modal message box with the error icon, the application's title as its
// caption and `message` as its text.
void show_error(const QString& message);

// For use inside a catch block: shows the exception being handled, a
// std::exception by its message without the line feed that ends the engine's
// messages, anything else with an empty text.
void show_current_exception();
