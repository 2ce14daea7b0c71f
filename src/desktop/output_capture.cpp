#include "desktop/output_capture.h"

namespace larkbox::desktop {

OutputCapture::OutputCapture(PageQueues& queues, const ConsoleStreams& console)
    : out_(std::make_shared<LineBuffer>(queues, std::string{}, console.out)),
      err_(std::make_shared<LineBuffer>(queues, std::string{}, console.err)) {
    previous_out_ = install_output_sink(StdStream::out, out_);
    previous_err_ = install_output_sink(StdStream::err, err_);
    PageQueues* page = &queues;
    std::shared_ptr<OutputSink> tee = console.out;
    previous_provider_ = set_progress_output_provider([page, tee]() -> ProgressStream {
        return make_line_buffer_stream(std::make_shared<LineBuffer>(*page, std::string{}, tee));
    });
}

OutputCapture::~OutputCapture() {
    for (const auto& buffer : {out_, err_}) {
        try {
            buffer->flush();
        } catch (...) {
            // Restoring the streams matters more than the last partial line.
        }
    }
    set_progress_output_provider(std::move(previous_provider_));
    install_output_sink(StdStream::out, std::move(previous_out_));
    install_output_sink(StdStream::err, std::move(previous_err_));
}

}  // namespace larkbox::desktop
