#pragma once

#include "platform/json.h"

#include <cstddef>
#include <string>

namespace velmo {

// Copying, printing and walking a JSON value recurse, so a document from outside (a service
// answer, a stored file) nested deeper than this could exhaust the stack. No shape the service
// speaks or we store comes near it.
inline constexpr std::size_t kMaxJsonDepth = 64;

// A JSON error like every other parse failure, so callers that treat nlohmann's errors as
// format errors need nothing new.
class JsonDepthError : public nlohmann::json::exception {
public:
    JsonDepthError()
        : nlohmann::json::exception(
              901, "[json.exception.depth.901] JSON document nested deeper than the limit")
    {
    }
};

namespace detail {

template <typename Json>
class DepthLimitedDomSax : public nlohmann::detail::json_sax_dom_parser<Json> {
    using Base = nlohmann::detail::json_sax_dom_parser<Json>;

public:
    DepthLimitedDomSax(Json& result, bool allowExceptions)
        : Base(result, allowExceptions), m_allowExceptions(allowExceptions)
    {
    }

    bool start_object(std::size_t size) { return enter() && Base::start_object(size); }
    bool end_object()
    {
        --m_depth;
        return Base::end_object();
    }
    bool start_array(std::size_t size) { return enter() && Base::start_array(size); }
    bool end_array()
    {
        --m_depth;
        return Base::end_array();
    }

    bool tooDeep() const { return m_tooDeep; }

private:
    bool enter()
    {
        if (++m_depth <= kMaxJsonDepth)
            return true;
        m_tooDeep = true;
        if (m_allowExceptions)
            throw JsonDepthError();
        return false;
    }

    bool m_allowExceptions;
    bool m_tooDeep = false;
    std::size_t m_depth = 0;
};

} // namespace detail

// Parses like Json::parse without a callback, but refuses a document nested deeper than
// kMaxJsonDepth before any value of that depth exists. Without exceptions a refused or malformed
// document gives a discarded value, as Json::parse(first, last, nullptr, false) does.
template <typename Json = nlohmann::json, typename Iterator>
Json parseBoundedJson(Iterator first, Iterator last, bool allowExceptions = true)
{
    Json result;
    detail::DepthLimitedDomSax<Json> sax(result, allowExceptions);
    const bool ok =
        Json::sax_parse(first, last, &sax, nlohmann::json::input_format_t::json, true, false);
    if (!ok || sax.is_errored() || sax.tooDeep())
        return Json(nlohmann::json::value_t::discarded);
    return result;
}

template <typename Json = nlohmann::json, typename Container>
Json parseBoundedJson(const Container& text, bool allowExceptions = true)
{
    return parseBoundedJson<Json>(std::begin(text), std::end(text), allowExceptions);
}

// The readers our sources use, compiled once in json_instances.cpp: each instance carries a whole
// parser.
extern template nlohmann::json parseBoundedJson<nlohmann::json, const char*>(const char*,
                                                                             const char*, bool);
extern template nlohmann::json
parseBoundedJson<nlohmann::json, std::string::const_iterator>(std::string::const_iterator,
                                                              std::string::const_iterator, bool);
extern template nlohmann::ordered_json
parseBoundedJson<nlohmann::ordered_json, const char*>(const char*, const char*, bool);
extern template nlohmann::ordered_json
parseBoundedJson<nlohmann::ordered_json, std::string::const_iterator>(std::string::const_iterator,
                                                                      std::string::const_iterator,
                                                                      bool);

} // namespace velmo
