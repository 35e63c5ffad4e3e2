/*
 * Turns optional texts, integers and text lists into ordered JSON values for writing. An empty
 * optional becomes JSON null rather than a left-out member.
 */
#pragma once

#include <QString>
#include <QStringList>

#include "platform/json.h"

#include <optional>

namespace velmo {

// Written forms of optional members: a missing value is JSON null.
inline nlohmann::ordered_json jsonOrNull(const std::optional<QString>& text)
{
    return text ? nlohmann::ordered_json(text->toStdString()) : nlohmann::ordered_json(nullptr);
}

inline nlohmann::ordered_json jsonOrNull(const std::optional<qint64>& number)
{
    return number ? nlohmann::ordered_json(*number) : nlohmann::ordered_json(nullptr);
}

inline nlohmann::ordered_json jsonOrNull(const std::optional<QStringList>& texts)
{
    // An absent list writes as null, while a present but empty list writes as [].
    if (!texts)
        return nullptr;
    auto list = nlohmann::ordered_json::array();
    for (const auto& text : *texts)
        list.push_back(text.toStdString());
    return list;
}

} // namespace velmo
