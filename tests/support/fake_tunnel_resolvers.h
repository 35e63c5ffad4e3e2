#pragma once

#include "platform/tunnel_resolvers.h"

#include <QStringList>

namespace velmo::test {

// Records what the engine asks of the machine's resolvers; `use` fails while `refuse` is set.
class FakeTunnelResolvers final : public TunnelResolvers {
public:
    QCoro::Task<void> use(QString device, QStringList resolvers) override
    {
        calls << QStringLiteral("use %1 %2").arg(device, resolvers.join(QLatin1Char(',')));
        if (refuse)
            throw TunnelResolversError("refused");
        inForce = resolvers;
        co_return;
    }
    QCoro::Task<void> release(QString device) override
    {
        calls << QStringLiteral("release %1").arg(device);
        inForce.clear();
        co_return;
    }

    QStringList calls;
    QStringList inForce;
    bool refuse = false;
};

} // namespace velmo::test
