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

const QString kSkippedRoot =
    QStringLiteral("Embedded root cert skipped: no certificate in the PEM text");

// Whether the text holds a PEM certificate block whose body decodes to a DER sequence. Checked
// without the TLS backend: loading it and its library costs megabytes of resident memory that
// a process which never opens a TLS connection should not pay.
bool looksLikePemCertificate(const QString& pem)
{
    static const QString begin = QStringLiteral("-----BEGIN CERTIFICATE-----");
    static const QString end = QStringLiteral("-----END CERTIFICATE-----");
    const qsizetype opened = pem.indexOf(begin);
    const qsizetype closed = opened < 0 ? -1 : pem.indexOf(end, opened + begin.size());
    if (closed < 0)
        return false;
    QByteArray body = pem.mid(opened + begin.size(), closed - opened - begin.size()).toLatin1();
    body.replace('\r', QByteArray()).replace('\n', QByteArray());
    const auto decoded =
        QByteArray::fromBase64Encoding(body, QByteArray::AbortOnBase64DecodingErrors);
    return decoded && decoded.decoded.startsWith('\x30');
}

std::shared_ptr<const TlsTrust> buildTlsTrust(const QStringList& embeddedRoots)
{
    QStringList candidates;
    for (const auto& pem : embeddedRoots) {
        if (looksLikePemCertificate(pem))
            candidates.append(pem);
        else
            AppLogger::system(kSkippedRoot);
    }
    // The roots, the system's and the embedded ones, are parsed when the first TLS connection
    // needs them, not at start.
    return std::make_shared<const TlsTrust>([candidates] {
        QList<QSslCertificate> embedded;
        for (const auto& pem : candidates) {
            const auto certificates = QSslCertificate::fromData(pem.toUtf8(), QSsl::Pem);
            if (certificates.isEmpty())
                AppLogger::system(kSkippedRoot);
            embedded += certificates;
        }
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
