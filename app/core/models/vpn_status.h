#pragma once

#include "core/models/model.h"

#include <QString>

#include <optional>

namespace velmo {

// The traffic record of the engine's status stream. Every field is text as the engine
// reports it; the byte counts in any form parseVpnStatusByteCount reads.
class VpnStatus final : public Model {
public:
    VpnStatus(QString byteIn, QString byteOut, std::optional<QString> duration = std::nullopt,
              std::optional<QString> lastPacketReceive = std::nullopt);

    const std::optional<QString>& duration() const { return m_duration; }
    // Milliseconds since the epoch, in decimal, while connected.
    const std::optional<QString>& lastPacketReceive() const { return m_lastPacketReceive; }
    const QString& byteIn() const { return m_byteIn; }
    const QString& byteOut() const { return m_byteOut; }

    nlohmann::ordered_json toJson() const override;

    friend bool operator==(const VpnStatus&, const VpnStatus&) = default;

private:
    std::optional<QString> m_duration;
    std::optional<QString> m_lastPacketReceive;
    QString m_byteIn;
    QString m_byteOut;
};

// Bytes from a traffic text: a plain decimal count, or a display form such as "↓1.5 MB -
// 12 KB/s" whose first part is read. Anything unreadable gives 0.
qint64 parseVpnStatusByteCount(const QString& text);

} // namespace velmo
