#include "app/prompt.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iterator>
#include <optional>

#include "common/errors.h"
#include "common/output.h"

namespace larkbox::app {

namespace {

// The terminal mode to put back if a signal ends the process while echo is
// off. Signal handlers reach nothing else, hence process-wide; set only
// while an EchoOff lives (prompts run on one thread at a time).
termios saved_terminal_mode{};
volatile std::sig_atomic_t restore_on_signal = 0;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void restore_echo_and_end(int signal_number) {
    if (restore_on_signal) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal_mode);
    // SA_RESETHAND has put the default action back: the signal, delivered
    // again once this handler returns, ends the process as it would have.
    ::raise(signal_number);
}

// Turns terminal echo off for its lifetime when standard input is a terminal,
// and turns it back on on every way out: return, exception or a signal that
// ends the process (Ctrl-C at the prompt included).
class EchoOff {
public:
    EchoOff() {
        if (::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
        saved_terminal_mode = saved_;
        restore_on_signal = 1;
        struct sigaction action {};
        action.sa_handler = restore_echo_and_end;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
            ::sigaction(kEndingSignals[i], &action, &previous_[i]);
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        active_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
        handlers_installed_ = true;
    }
    ~EchoOff() {
        if (active_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
        if (!handlers_installed_) return;
        restore_on_signal = 0;
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
            ::sigaction(kEndingSignals[i], &previous_[i], nullptr);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    termios saved_{};
    struct sigaction previous_[std::size(kEndingSignals)]{};
    bool active_ = false;
    bool handlers_installed_ = false;
};

// One line from standard input, read a byte at a time so that nothing
// beyond the line is taken from the stream.
bool read_line(std::string& line) {
    char c = 0;
    while (true) {
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return !line.empty();
        if (c == '\n') return true;
        if (c != '\r') line += c;
    }
}

}  // namespace

std::string prompt_line(std::string_view text, bool hide_input) {
    // Echo goes off before the prompt shows, so nothing typed after it is seen.
    std::optional<EchoOff> echo_off;
    if (hide_input) echo_off.emplace();
    write_output(StdStream::out, std::string(text) + ": ");
    flush_output(StdStream::out);
    std::string line;
    const bool got_line = read_line(line);
    if (hide_input) {
        echo_off.reset();
        write_output(StdStream::out, "\n");
    }
    if (!got_line) throw ProgramTerminatedError("Aborted!");
    return line;
}

}  // namespace larkbox::app
