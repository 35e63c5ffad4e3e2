#pragma once

// nlohmann-json for our sources. Its two document types are compiled once, in json_instances.cpp,
// instead of again in every unit that uses them: under the sanitizers that repeated code was about
// a third of the libraries' machine code.
#include <nlohmann/json.hpp>

extern template class nlohmann::basic_json<>;
extern template class nlohmann::basic_json<nlohmann::ordered_map>;
