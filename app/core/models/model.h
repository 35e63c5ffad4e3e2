#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace velmo {

// A record that writes itself as JSON, keys in the record's own order.
class Model {
public:
    virtual ~Model() = default;

    virtual nlohmann::ordered_json toJson() const = 0;
    // The map written as "{key: value, ...}", each value in its own text form, null as "null".
    virtual QString toString() const;

    // The text form of any JSON value in the same style: texts bare, maps in braces, lists in
    // brackets.
    static QString textForm(const nlohmann::ordered_json& value);

protected:
    Model() = default;
    Model(const Model&) = default;
    Model& operator=(const Model&) = default;
};

// A text as a JSON text, none as null.
nlohmann::ordered_json jsonTextOrNull(const std::optional<QString>& text);

} // namespace velmo
