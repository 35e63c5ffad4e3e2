#pragma once

#include <QString>

namespace velmo {

// Turns the engine's state texts into the lifecycle's stage strings. Unknown or empty input
// keeps the last stage.
class LocalOpenVpnStateMapper {
public:
    QString map(const QString& engineState);

private:
    QString m_lastStage = QStringLiteral("disconnected");
};

} // namespace velmo
