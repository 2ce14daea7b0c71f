#pragma once

// What an export file was made from: the stored blobs of its notes in file
// order and the settings that shape the file. Equal digests mean the file
// would come out the same, so an only-modified run can skip it without
// decoding a single note.
//
// Each blob is hashed on its own and the file's digest is taken over those
// blob digests: blobs of one notebook can then be hashed on several
// processors at once, and the result does not depend on which did what.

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
    // As add_note, with the blob already hashed by blob_digest.
    void add_note_digest(std::string_view guid, std::string_view digest);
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

// SHA-256 of some bytes, as 32 raw bytes.
std::string sha256_digest(std::string_view bytes);
// The digest of one stored blob that SourceDigest takes: its SHA-256.
inline std::string blob_digest(std::string_view raw_blob) { return sha256_digest(raw_blob); }

}  // namespace larkbox::exports
