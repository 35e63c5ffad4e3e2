#pragma once

#include <QCoroTask>
#include <QString>

#include "platform/json.h"

#include <optional>

namespace velmo {

// An action the user started without being signed in, resumed after the sign-in.
struct ActionIntent {
    QString type;
    // A JSON object.
    nlohmann::json payload = nlohmann::json::object();

    // None unless "type" is a non-empty text and "payload" is absent, null or an object.
    static std::optional<ActionIntent> fromJson(const nlohmann::json& object);
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const ActionIntent&, const ActionIntent&) = default;
};

// Keeps at most one intent in the preferences, across restarts. Failures of the preferences
// store reach the caller.
class AuthIntentStore {
public:
    // Replaces the stored intent.
    static QCoro::Task<void> save(ActionIntent intent);
    // An unreadable stored intent reads as none and stays in place.
    static QCoro::Task<std::optional<ActionIntent>> peek();
    // The stored intent, removed.
    static QCoro::Task<std::optional<ActionIntent>> take();
    static QCoro::Task<void> clear();
};

} // namespace velmo
