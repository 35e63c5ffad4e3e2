/*
 * Wraps one libnftables context loaded through a shared library handle, so that JSON commands go
 * in as one batch and the JSON answer comes back parsed. `open` makes and configures the context
 * and hands it to a session only when both output buffers could be set up. `run` then serialises
 * the commands under the "nftables" key, runs them, and collects the error text and the
 * depth-limited parse of the output.
 */
#include "nftables_session.h"

#include "platform/bounded_json.h"

namespace velmo::killswitch {

NftablesSession::NftablesSession(std::shared_ptr<const NftablesLibrary> library, nft_ctx* context)
    : m_library(std::move(library)), m_context(context, Free{m_library->ctxFree})
{
}

std::optional<NftablesSession> NftablesSession::open(const std::string& file)
{
    return open(NftablesLibrary::load(file));
}

std::optional<NftablesSession> NftablesSession::open(std::shared_ptr<const NftablesLibrary> library)
{
    if (!library)
        return std::nullopt;
    nft_ctx* context = library->ctxNew(NFT_CTX_DEFAULT);
    if (!context)
        return std::nullopt;
    // With JSON output, libnftables also reads its input as JSON.
    library->outputSetFlags(context, NFT_CTX_OUTPUT_JSON);
    // No session owns the context yet, so it is freed by hand on this path.
    if (library->bufferOutput(context) != 0 || library->bufferError(context) != 0) {
        library->ctxFree(context);
        return std::nullopt;
    }
    return NftablesSession(std::move(library), context);
}

NftablesSession::Result NftablesSession::run(const nlohmann::json& commands)
{
    Result result;
    std::string text;
    try {
        // `dump` throws a type_error for strings that are not valid UTF-8; that becomes a failed
        // result without running anything.
        text = nlohmann::json{{"nftables", commands}}.dump();
    } catch (const nlohmann::json::type_error& error) {
        result.error = error.what();
        return result;
    }
    result.ok = m_library->runFromBuffer(m_context.get(), text.c_str()) == 0;
    const char* output = m_library->outputBuffer(m_context.get());
    const char* error = m_library->errorBuffer(m_context.get());
    result.error = error ? error : "";
    // An empty output, as after commands that list nothing, leaves `output` null.
    if (output && *output)
        result.output = parseBoundedJson(std::string(output), false);
    // Output that is malformed or nested too deeply fails the result even when the commands ran.
    if (result.output.is_discarded())
        result.ok = false;
    return result;
}

} // namespace velmo::killswitch
