/*
 * Turns whatever an action throws into a log line and, for guarded actions, one message box. The
 * catch blocks here share one classifier, which rethrows the exception in flight to find its type;
 * its result picks the box wording. Posted calls go through the same guard once the window runs
 * them.
 */
#include "application/shell/guarded_call.hpp"

#include <cctype>
#include <exception>
#include <new>

#include "application/shell/ui_ports.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"

namespace application {

bool log_current_failure(std::string_view subject) {
    try {
        // Needs an exception being handled: a bare throw without one ends the program.
        throw;
    } catch (const std::bad_alloc&) {
        numerics::log("*** ERROR *** ", subject, " failed: not enough memory");
        return true;
    } catch (const numerics::model_error& e) {
        numerics::log_refusal(e, std::string(subject) + " failed: ");
    } catch (const std::exception& e) {
        numerics::log("*** ERROR *** ", subject, " failed: ", e.what());
    } catch (...) {
        numerics::log("*** ERROR *** ", subject, " failed for an unknown reason");
    }
    return false;
}

void run_logging_failure(std::string_view subject, const std::function<void()>& call) {
    try {
        call();
    } catch (...) {
        log_current_failure(subject);
    }
}

bool run_guarded(window_port* window, message_port& messages, const failure_subject& subject,
                 const std::function<void()>& action, bool box_later) {
    std::string box;
    try {
        action();
        return true;
    } catch (...) {
        if (log_current_failure(subject.log)) {
            std::string what = subject.box;
            // The subject now stands mid-sentence: "The command X" gives "Not enough memory: the
            // command X failed."
            if (!what.empty()) what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
            box = "Not enough memory: " + what + " failed. Please see log-file!";
        } else {
            box = subject.box + " failed. Please see log-file!";
        }
    }
    // Without a window the box opens at once, even when box_later is set.
    if (box_later && window != nullptr) {
        // The box itself is the report: it is not guarded again.
        window->post([&messages, box] { error_box(messages, box); });
    } else {
        error_box(messages, box);
    }
    return false;
}

void post_guarded(window_port& window, message_port& messages, failure_subject subject, std::function<void()> call) {
    // The closure owns subject and call, but window and messages are references that must outlive
    // the post.
    window.post([&window, &messages, subject = std::move(subject), call = std::move(call)] {
        run_guarded(&window, messages, subject, call);
    });
}

}  // namespace application
