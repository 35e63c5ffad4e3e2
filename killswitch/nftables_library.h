#pragma once

#include <nftables/libnftables.h>

#include <memory>
#include <string>

namespace velmo::killswitch {

// The functions of libnftables that a session calls, loaded while the firewall is in use rather
// than linked: a program whose kill switch is idle maps neither libnftables nor the libraries it
// pulls in.
struct NftablesLibrary {
    decltype(&nft_ctx_new) ctxNew = nullptr;
    decltype(&nft_ctx_free) ctxFree = nullptr;
    decltype(&nft_ctx_output_set_flags) outputSetFlags = nullptr;
    decltype(&nft_ctx_buffer_output) bufferOutput = nullptr;
    decltype(&nft_ctx_buffer_error) bufferError = nullptr;
    decltype(&nft_ctx_get_output_buffer) outputBuffer = nullptr;
    decltype(&nft_ctx_get_error_buffer) errorBuffer = nullptr;
    decltype(&nft_run_cmd_from_buffer) runFromBuffer = nullptr;

    // The library in `file`, shared with its other holders and unloaded when the last one lets
    // go; null when it cannot be loaded or lacks one of the functions.
    static std::shared_ptr<const NftablesLibrary> load(const std::string& file);
};

} // namespace velmo::killswitch
