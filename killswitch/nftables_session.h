#pragma once

#include "nftables_library.h"
#include "nftables_settings.h"
#include "platform/json.h"

#include <memory>
#include <optional>
#include <string>

namespace velmo::killswitch {

// One libnftables context that takes JSON commands and answers in JSON. A fresh session reads
// the ruleset afresh.
class NftablesSession {
public:
    struct Result {
        bool ok = false;
        // The parsed output of list commands; null for others.
        nlohmann::json output;
        // What libnftables or the kernel said against the commands.
        std::string error;
    };

    // Nothing when libnftables cannot be loaded from `file` or cannot make a context.
    static std::optional<NftablesSession> open(const std::string& file = kNftablesLibraryFile);
    // A session of a library already loaded; nothing for none.
    static std::optional<NftablesSession> open(std::shared_ptr<const NftablesLibrary> library);

    // Runs the commands as one batch, which the kernel takes whole or not at all.
    Result run(const nlohmann::json& commands);

private:
    struct Free {
        decltype(&nft_ctx_free) free;
        void operator()(nft_ctx* context) const { free(context); }
    };

    NftablesSession(std::shared_ptr<const NftablesLibrary> library, nft_ctx* context);

    // Declared first, so that the context is freed before the library may be unloaded.
    std::shared_ptr<const NftablesLibrary> m_library;
    std::unique_ptr<nft_ctx, Free> m_context;
};

} // namespace velmo::killswitch
