// The application's error display, shared by the event loop's last resort
// (app/) and the window's handlers.
#pragma once

class QObject;
class QString;

// A modal message box with the error icon, the application's title as its
// caption and `message` as its text.
void show_error(const QString& message);
// The same with the warning icon: something the user should know, the work done.
void show_warning(const QString& message);

// For use inside a catch block: shows the exception being handled, a
// std::exception by its message without the line feed that ends the engine's
// messages, anything else with an empty text.
void show_current_exception();

// A slot that runs `handler` of `form` for `sender` and hands whatever escapes
// it to the error display, as an event loop would. Qt's own code is built
// without exceptions, so none may unwind through it: it would skip Qt's clean-up.
template <class Form, class... Args>
auto guarded(Form* form, void (Form::*handler)(QObject*, Args...), QObject* sender)
{
    return [form, handler, sender](Args... args) {
        try {
            (form->*handler)(sender, args...);
        } catch (...) {
            show_current_exception();
        }
    };
}
