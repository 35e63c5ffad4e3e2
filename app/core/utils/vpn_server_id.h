#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <concepts>

namespace velmo {

// Server identifiers as the service sends them (texts or numbers) in one normalised text form.
class VpnServerId {
public:
    // Null gives the empty text; an integer its decimal text; another number the decimal text
    // of its value cut toward zero; a text is trimmed; anything else its JSON text, trimmed.
    static QString parse(const nlohmann::json& value);
    static QString parse(const QString& text) { return text.trimmed(); }

    // The identifier of a JSON object (its "id") or of a text; anything else gives the empty
    // text.
    static QString resolveFromDynamic(const nlohmann::json& value);
    // The identifier of a record that has one.
    template <typename Record>
    requires requires(const Record& record)
    {
        {
            record.id
            } -> std::convertible_to<QString>;
    }
    static QString resolveFromDynamic(const Record& record) { return parse(QString(record.id)); }

    // The identifier as one percent-encoded URL path segment. The identifier comes from the
    // service, so nothing in it may reach another path: an empty one, "." and ".." fail with
    // ArgumentError.
    static QString configPathSegment(const nlohmann::json& value);
    static QString configPathSegment(const QString& id);
    // "/vpn/servers/<segment>/config".
    static QString configApiPath(const nlohmann::json& value);
    static QString configApiPath(const QString& id);

    // Identifiers of the old kind are decimal digits only.
    static bool isLegacyNumeric(const QString& id);
};

} // namespace velmo
