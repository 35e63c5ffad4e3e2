#include "core/network/windows_tls_bootstrap.h"

#include "core/network/embedded_root_certificates.h"
#include "core/network/velmo_http_overrides.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/debug_trace.h"

#include <QSslCertificate>
#include <QSslConfiguration>

namespace velmo {

namespace {

struct BootstrapState {
    bool started = false;
    QStringList embeddedRoots = embeddedRootCertificates();
};

BootstrapState& state()
{
    static BootstrapState instance;
    return instance;
}

std::shared_ptr<const TlsTrust> buildTlsTrust(const QStringList& embeddedRoots)
{
    QList<QSslCertificate> embedded;
    for (const auto& pem : embeddedRoots) {
        const auto certificates = QSslCertificate::fromData(pem.toUtf8(), QSsl::Pem);
        if (certificates.isEmpty()) {
            AppLogger::system(
                QStringLiteral("Embedded root cert skipped: no certificate in the PEM text"));
            continue;
        }
        embedded += certificates;
    }
    // The system's roots are read when the first TLS connection needs them, not at start.
    return std::make_shared<const TlsTrust>([embedded] {
        // Setting the full list keeps the system's roots, which adding to the on-demand
        // default would switch off.
        auto configuration = QSslConfiguration::defaultConfiguration();
        configuration.setCaCertificates(QSslConfiguration::systemCaCertificates() + embedded);
        return configuration;
    });
}

} // namespace

QCoro::Task<void> WindowsTlsBootstrap::ensureInitialized()
{
    auto& current = state();
    if (current.started)
        co_return;
    current.started = true;

    debugTrace(QStringLiteral("TLS warm-up skipped: Linux reads its root store directly"),
               QStringLiteral("WindowsTlsBootstrap"));

    auto overrides =
        std::make_shared<const VelmoHttpOverrides>(buildTlsTrust(current.embeddedRoots));
    HttpClient::installFactory([overrides] { return overrides->createHttpClient(); });
    AppLogger::system(QStringLiteral("Windows TLS bootstrap complete"));
}

void WindowsTlsBootstrap::resetForTesting(QStringList embeddedRootPems)
{
    auto& current = state();
    current.started = false;
    current.embeddedRoots = std::move(embeddedRootPems);
    HttpClient::installFactory({});
}

} // namespace velmo
