/*
 * Swaps a string-collecting sink in for one standard stream and reinstalls the sink it displaced
 * on destruction, so nested captures of one stream must end in reverse order.
 */
#include "support/output_capture.h"

namespace larkbox::test {

class OutputCapture::Sink : public OutputSink {
public:
    void write(std::string_view text) override { text_ += text; }
    bool is_terminal() const override { return false; }
    std::string text_;
};

OutputCapture::OutputCapture(StdStream stream)
    : stream_(stream), sink_(std::make_shared<Sink>()), previous_(install_output_sink(stream, sink_)) {}

OutputCapture::~OutputCapture() { install_output_sink(stream_, previous_); }

const std::string& OutputCapture::text() const { return sink_->text_; }

}  // namespace larkbox::test
