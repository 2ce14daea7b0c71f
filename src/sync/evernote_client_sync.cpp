#include "sync/evernote_client_sync.h"

namespace larkbox {

EvernoteClientSync::EvernoteClientSync(std::string backend, std::optional<std::string> token,
                                       int network_error_retry_count, std::optional<std::string> cafile,
                                       int max_chunk_results)
    : EvernoteClient(std::move(backend), std::move(token), network_error_retry_count, std::move(cafile)),
      max_chunk_results_(max_chunk_results) {}

}  // namespace larkbox
