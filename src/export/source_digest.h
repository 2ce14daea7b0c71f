#pragma once

// What an export file was made from: the stored blobs of its notes in file
// order and the settings that shape the file. Equal digests mean the file
// would come out the same, so an only-modified run can skip it without
// decoding a single note.

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace larkbox::exports {

class SourceDigest {
public:
    // `settings` names everything besides the blobs that changes the file.
    explicit SourceDigest(const nlohmann::ordered_json& settings);
    ~SourceDigest();
    SourceDigest(const SourceDigest&) = delete;
    SourceDigest& operator=(const SourceDigest&) = delete;

    void add_note(std::string_view guid, std::string_view raw_blob);
    // SHA-256 as 64 lowercase hex digits; ends the digest.
    std::string hex();

private:
    // Each part goes in behind its length, so no two sequences of parts
    // give the same bytes.
    void add_part(std::string_view bytes);

    struct ContextFree {
        void operator()(EVP_MD_CTX* context) const;
    };
    std::unique_ptr<EVP_MD_CTX, ContextFree> context_;
};

}  // namespace larkbox::exports
