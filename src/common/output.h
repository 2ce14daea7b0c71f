#pragma once

#include <functional>
#include <memory>
#include <string_view>

namespace larkbox {

// Everything the program prints goes through these process-wide sinks so that
// the desktop application can capture a task's output. A sink receives text
// chunks; the command line uses the real standard streams.
class OutputSink {
public:
    virtual ~OutputSink() = default;
    virtual void write(std::string_view text) = 0;
    virtual void flush() {}
    // True when the sink is an interactive terminal.
    virtual bool is_terminal() const = 0;
};

enum class StdStream { out, err };

// Writes to the installed sink of the stream (standard output or error).
void write_output(StdStream stream, std::string_view text);
void flush_output(StdStream stream);
bool output_is_terminal(StdStream stream);

// Replaces the sink of a stream; returns the previous one. A null sink means
// the process's real stream.
std::shared_ptr<OutputSink> install_output_sink(StdStream stream, std::shared_ptr<OutputSink> sink);

// A sink over a file descriptor of the process (1 or 2).
std::shared_ptr<OutputSink> make_fd_sink(int fd);

}  // namespace larkbox
