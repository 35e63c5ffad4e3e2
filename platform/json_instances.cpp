/*
 * Compiles the two nlohmann document types once, and the bounded parser for each over raw
 * character pointers and string iterators, so that units seeing the extern declarations link
 * against these copies.
 */
#include "platform/bounded_json.h"
#include "platform/json.h"

#include <string>

template class nlohmann::basic_json<>;
template class nlohmann::basic_json<nlohmann::ordered_map>;

namespace velmo {

// Only these four parser forms are built here; a call with another document or iterator type is
// instantiated in its own unit.
template nlohmann::json parseBoundedJson<nlohmann::json, const char*>(const char*, const char*,
                                                                      bool);
template nlohmann::json
parseBoundedJson<nlohmann::json, std::string::const_iterator>(std::string::const_iterator,
                                                              std::string::const_iterator, bool);
template nlohmann::ordered_json
parseBoundedJson<nlohmann::ordered_json, const char*>(const char*, const char*, bool);
template nlohmann::ordered_json
parseBoundedJson<nlohmann::ordered_json, std::string::const_iterator>(std::string::const_iterator,
                                                                      std::string::const_iterator,
                                                                      bool);

} // namespace velmo
