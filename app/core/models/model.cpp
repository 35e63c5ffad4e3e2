/*
 * Gives every Model a readable text form: toString renders the record's toJson output through
 * textForm, which recurses through objects and arrays and leaves texts unquoted.
 */
#include "core/models/model.h"

#include <QStringList>

#include "platform/json.h"

namespace velmo {

QString Model::toString() const
{
    return textForm(toJson());
}

QString Model::textForm(const nlohmann::ordered_json& value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_object()) {
        QStringList entries;
        for (const auto& [key, member] : value.items())
            entries.append(QString::fromStdString(key) + QStringLiteral(": ") + textForm(member));
        return QLatin1Char('{') + entries.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    if (value.is_array()) {
        QStringList elements;
        for (const auto& element : value)
            elements.append(textForm(element));
        return QLatin1Char('[') + elements.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    // Numbers, booleans and null fall through to dump, so 5 gives "5". Nested texts stay bare, so
    // {"a":"x"} gives {a: x}.
    return QString::fromStdString(value.dump());
}

nlohmann::ordered_json jsonTextOrNull(const std::optional<QString>& text)
{
    // A default-constructed ordered_json is null.
    return text ? nlohmann::ordered_json(text->toStdString()) : nlohmann::ordered_json();
}

} // namespace velmo
