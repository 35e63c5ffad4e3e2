#include "nftables_session.h"

#include "platform/bounded_json.h"

#include <nftables/libnftables.h>

namespace velmo::killswitch {

void NftablesSession::Free::operator()(nft_ctx* context) const
{
    nft_ctx_free(context);
}

NftablesSession::NftablesSession(nft_ctx* context) : m_context(context)
{
}

std::optional<NftablesSession> NftablesSession::open()
{
    nft_ctx* context = nft_ctx_new(NFT_CTX_DEFAULT);
    if (!context)
        return std::nullopt;
    // With JSON output, libnftables also reads its input as JSON.
    nft_ctx_output_set_flags(context, NFT_CTX_OUTPUT_JSON);
    if (nft_ctx_buffer_output(context) != 0 || nft_ctx_buffer_error(context) != 0) {
        nft_ctx_free(context);
        return std::nullopt;
    }
    return NftablesSession(context);
}

NftablesSession::Result NftablesSession::run(const nlohmann::json& commands)
{
    Result result;
    std::string text;
    try {
        text = nlohmann::json{{"nftables", commands}}.dump();
    } catch (const nlohmann::json::type_error& error) {
        result.error = error.what();
        return result;
    }
    result.ok = nft_run_cmd_from_buffer(m_context.get(), text.c_str()) == 0;
    const char* output = nft_ctx_get_output_buffer(m_context.get());
    const char* error = nft_ctx_get_error_buffer(m_context.get());
    result.error = error ? error : "";
    if (output && *output)
        result.output = parseBoundedJson(std::string(output), false);
    if (result.output.is_discarded())
        result.ok = false;
    return result;
}

} // namespace velmo::killswitch
