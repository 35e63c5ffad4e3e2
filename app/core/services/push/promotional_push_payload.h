#pragma once

#include "core/services/push/push_message.h"

#include <QString>
#include <QVariantMap>

#include <optional>

namespace velmo {

// The content of a promotional push and the payload its notification carries to the tap.
struct PromotionalPushPayload {
    static constexpr const char* type = "promotional";
    // A tap payload is the text we gave the notification: a title, a body and three short
    // fields, a few KiB at most. Anything longer is refused before it is parsed on the UI thread.
    static constexpr qsizetype kMaxPayloadLength = 64 * 1024;

    QString title;
    QString body;
    std::optional<QString> campaignId;
    std::optional<QString> deepLink;
    std::optional<QString> correlationId;

    bool isValid() const { return !title.isEmpty() && !body.isEmpty(); }

    // The notification part's title and body win over the data's when not blank.
    static PromotionalPushPayload fromRemoteMessage(const PushMessage& message);
    // The payload of a tapped notification; anything but a promotional JSON object of at most
    // kMaxPayloadLength characters gives the empty payload.
    static PromotionalPushPayload fromNotificationPayload(const QString& payload);

    // {"type": "promotional", "title", "body"} and the optional members that are set.
    QVariantMap toJson() const;
    // `toJson` as the JSON text a shown notification carries.
    QString toPayloadText() const;

    bool operator==(const PromotionalPushPayload&) const = default;
};

} // namespace velmo
