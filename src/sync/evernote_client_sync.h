#pragma once

#include <optional>
#include <string>

#include "service/evernote_client.h"

namespace larkbox {

// The client the synchroniser talks to: an EvernoteClient that pages through
// sync chunks of at most `max_chunk_results` entries.
class EvernoteClientSync : public EvernoteClient {
public:
    EvernoteClientSync(std::string backend, std::optional<std::string> token, int network_error_retry_count,
                       std::optional<std::string> cafile, int max_chunk_results);

    int max_chunk_results() const { return max_chunk_results_; }

private:
    int max_chunk_results_;
};

}  // namespace larkbox
