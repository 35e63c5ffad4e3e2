#pragma once

#include "platform/bounded_json.h"

#include "platform/json.h"

#include <string>
#include <string_view>

namespace velmo {

// What may be said of a failure to read outside JSON: its kind and, for a syntax error, the
// byte where it stopped. nlohmann's own messages quote the text they were reading, which may be
// a password or a private key, so nothing of what() beyond a fixed phrase is passed on.
inline std::string describeJsonError(const nlohmann::json::exception& error)
{
    if (dynamic_cast<const JsonDepthError*>(&error))
        return "JSON nested too deeply";
    if (const auto* syntax = dynamic_cast<const nlohmann::json::parse_error*>(&error)) {
        const std::string_view message(error.what());
        const std::string_view reason = message.substr(0, message.find("; last read:"));
        const char* kind = "syntax error";
        for (const char* phrase : {"unexpected end of input", "invalid string", "invalid literal",
                                   "invalid number", "UTF-8", "surrogate"}) {
            if (reason.find(phrase) != std::string_view::npos) {
                kind = phrase;
                break;
            }
        }
        return "JSON " + std::string(kind) + " at byte " + std::to_string(syntax->byte) + " (" +
               std::to_string(error.id) + ")";
    }
    if (dynamic_cast<const nlohmann::json::type_error*>(&error))
        return "JSON value of the wrong type (" + std::to_string(error.id) + ")";
    if (dynamic_cast<const nlohmann::json::out_of_range*>(&error))
        return "JSON value missing or out of range (" + std::to_string(error.id) + ")";
    return "JSON error (" + std::to_string(error.id) + ")";
}

} // namespace velmo
