#pragma once

#include "core/utils/async_utils.h"
#include "platform/tunnel_resolvers.h"

#include <QStringList>

#include <optional>

namespace velmo::test {

// Records what the engine asks of the machine's resolvers; `use` fails while `refuse` is set,
// and a release waits for `releaseGate` while one is set.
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
        if (releaseGate) {
            const Completer<void> gate = *releaseGate;
            co_await gate.wait();
        }
        inForce.clear();
    }

    QStringList calls;
    QStringList inForce;
    bool refuse = false;
    std::optional<Completer<void>> releaseGate;
};

} // namespace velmo::test
