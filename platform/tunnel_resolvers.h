#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace velmo {

// The machine would not take the tunnel's resolvers; the text says why.
class TunnelResolversError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Makes the tunnel's resolvers answer every name lookup of the machine while a tunnel is up,
// and gives the lookups back to the machine's own resolvers afterwards.
class TunnelResolvers {
public:
    virtual ~TunnelResolvers() = default;

    // Every lookup goes to the resolvers (IPv4 addresses, the first preferred) through the
    // device; replaces an earlier use. Throws TunnelResolversError.
    virtual QCoro::Task<void> use(QString device, QStringList resolvers) = 0;
    // Lookups go to the machine's own resolvers again; also clears what a run that ended
    // without it (a crash, a kill) left. Never fails.
    virtual QCoro::Task<void> release(QString device) = 0;

    // The IPv4 addresses among the texts, each once, in order: nothing else reaches the system.
    static QStringList ipv4Only(const QStringList& resolvers);
};

} // namespace velmo
