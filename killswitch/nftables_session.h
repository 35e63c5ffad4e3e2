#pragma once

#include "platform/json.h"

#include <memory>
#include <optional>
#include <string>

struct nft_ctx;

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

    // Nothing when libnftables cannot make a context.
    static std::optional<NftablesSession> open();

    // Runs the commands as one batch, which the kernel takes whole or not at all.
    Result run(const nlohmann::json& commands);

private:
    struct Free {
        void operator()(nft_ctx* context) const;
    };

    explicit NftablesSession(nft_ctx* context);

    std::unique_ptr<nft_ctx, Free> m_context;
};

} // namespace velmo::killswitch
