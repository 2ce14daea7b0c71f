#include "app/prompt.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "common/errors.h"
#include "common/output.h"

namespace larkbox::app {

namespace {

// Turns terminal echo off for its lifetime when standard input is a terminal.
class EchoOff {
public:
    EchoOff() {
        if (::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        active_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
    }
    ~EchoOff() {
        if (active_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    termios saved_{};
    bool active_ = false;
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
