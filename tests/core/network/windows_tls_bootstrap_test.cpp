/*
 * Tests the one-time Windows TLS start-up, which extends the trust of HTTP clients made after it
 * with embedded root certificates. Most tests first call resetForTesting to swap the embedded
 * roots for the test authority. A local TLS server signed by that authority is then refused until
 * ensureInitialized has run, and accepted afterwards. TearDown puts the real embedded roots back
 * so the process-wide start-up state does not carry into the next test. Log and trace captures
 * check what the start-up reports, including roots that fail to parse either at start or at the
 * first TLS connection.
 */
#include "core/network/embedded_root_certificates.h"
#include "core/network/velmo_http_client.h"
#include "core/network/windows_tls_bootstrap.h"
#include "support/api_stand_in.h"
#include "support/capture.h"
#include "support/run_task.h"

#include <QSslCertificate>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace velmo {
namespace {

using test::ApiStandIn;
using test::StandInAnswer;
using test::TestCertificates;

class WindowsTlsBootstrapTest : public ::testing::Test {
protected:
    // The server presents a certificate issued by the shared test authority and answers GET /hello
    // with 200 and a fixed text; its hit counter lets a test prove that no request reached it.
    WindowsTlsBootstrapTest() : standIn(TestCertificates::shared())
    {
        standIn.route("GET", "/hello", StandInAnswer::text(200, "hello over TLS"));
    }
    // resetForTesting also rearms the start-up, since every test below expects ensureInitialized
    // to run and log again after calling it.
    void TearDown() override { WindowsTlsBootstrap::resetForTesting(embeddedRootCertificates()); }

    static QString testAuthority()
    {
        return QString::fromUtf8(TestCertificates::shared().authorityPem);
    }

    ApiStandIn standIn;
};

TEST_F(WindowsTlsBootstrapTest, WithoutTheStartUpTheTestAuthorityIsRefused)
{
    // Arms the start-up with only the test authority but never runs it, so the client keeps its
    // default trust.
    WindowsTlsBootstrap::resetForTesting({testAuthority()});
    try {
        test::runTask(HttpClient::create()->get(standIn.url("/hello")));
        FAIL() << "a server of an untrusted authority was accepted";
    } catch (const HttpTlsError& error) {
        EXPECT_EQ(error.kind(), HttpTransportErrorKind::tls);
    }
    // The handshake fails before any HTTP request is sent, so the server counts no hit.
    EXPECT_EQ(standIn.hits("GET", "/hello"), 0);
}

TEST_F(WindowsTlsBootstrapTest, ClientsMadeAfterTheStartUpAcceptTheEmbeddedRoot)
{
    WindowsTlsBootstrap::resetForTesting({testAuthority()});
    test::LogCapture logs;
    test::TraceCapture traces;

    // Must run before HttpClient::create: only clients made after the start-up come from its
    // factory, which adds the extended trust and a 30 s connect timeout.
    test::runTask(WindowsTlsBootstrap::ensureInitialized());
    const auto client = HttpClient::create();

    EXPECT_EQ(client->options().timings.connectTimeout, 30s);
    EXPECT_EQ(test::runTask(client->get(standIn.url("/hello"))).text(), "hello over TLS");
    // Completion is the only log entry and goes to the system category; the skipped warm-up
    // appears only in the traces.
    EXPECT_EQ(logs.messages(), QStringList{"Windows TLS bootstrap complete"});
    EXPECT_EQ(logs.entries().at(0).category, "system");
    EXPECT_TRUE(traces.containsPrefix("TLS warm-up skipped"));
}

TEST_F(WindowsTlsBootstrapTest, RunsOncePerProcess)
{
    WindowsTlsBootstrap::resetForTesting({testAuthority()});
    test::LogCapture logs;
    test::runTask(WindowsTlsBootstrap::ensureInitialized());
    // Replaces the factory after the first run; if the second ensureInitialized ran again it would
    // reinstall its own factory, and the client would carry a tlsTrust, which the last check rules
    // out.
    HttpClient::installFactory([] { return std::make_shared<HttpClient>(); });

    test::runTask(WindowsTlsBootstrap::ensureInitialized());

    EXPECT_EQ(logs.messages().count("Windows TLS bootstrap complete"), 1);
    EXPECT_FALSE(HttpClient::create()->options().tlsTrust) << "installed a second time";
}

TEST_F(WindowsTlsBootstrapTest, SkipsAnEmbeddedRootThatIsNotACertificate)
{
    // The first entry is not a certificate at all; it is logged and skipped while the valid
    // authority after it still works, which gives two log lines.
    WindowsTlsBootstrap::resetForTesting({QStringLiteral("not a certificate"), testAuthority()});
    test::LogCapture logs;

    test::runTask(WindowsTlsBootstrap::ensureInitialized());

    ASSERT_EQ(logs.messages().size(), 2);
    EXPECT_TRUE(logs.messages().at(0).startsWith("Embedded root cert skipped: "));
    EXPECT_EQ(logs.messages().at(1), "Windows TLS bootstrap complete");
    EXPECT_EQ(test::runTask(HttpClient::create()->get(standIn.url("/hello"))).statusCode, 200);
}

// A block that only looks like a certificate passes the start, which leaves the TLS backend
// unloaded, and is skipped when the first TLS connection parses the roots.
TEST_F(WindowsTlsBootstrapTest, SkipsAnEmbeddedRootThatOnlyLooksLikeACertificateAtFirstUse)
{
    const QString sequenceOfOneInteger =
        QStringLiteral("-----BEGIN CERTIFICATE-----\nMAMCAQE=\n-----END CERTIFICATE-----\n");
    // The PEM framing passes the start-up's check, so the start-up logs only completion; the block
    // is rejected only when the first TLS connection parses the roots, which adds the skip message
    // as the second entry.
    WindowsTlsBootstrap::resetForTesting({sequenceOfOneInteger, testAuthority()});
    test::LogCapture logs;

    test::runTask(WindowsTlsBootstrap::ensureInitialized());
    EXPECT_EQ(logs.messages(), QStringList{"Windows TLS bootstrap complete"});

    EXPECT_EQ(test::runTask(HttpClient::create()->get(standIn.url("/hello"))).statusCode, 200);
    ASSERT_EQ(logs.messages().size(), 2);
    EXPECT_TRUE(logs.messages().at(1).startsWith("Embedded root cert skipped: "));
}

TEST_F(WindowsTlsBootstrapTest, TrustsTheSystemRootsBesideTheEmbeddedRoot)
{
    // This test does not call resetForTesting, so it sees the real embedded list; its first entry
    // must parse to exactly one certificate.
    const auto embedded = QSslCertificate::fromData(embeddedRootCertificates().at(0).toUtf8());
    ASSERT_EQ(embedded.size(), 1);
    EXPECT_EQ(embedded.at(0).subjectInfo(QSslCertificate::CommonName), QStringList{"ISRG Root X1"});

    test::runTask(WindowsTlsBootstrap::ensureInitialized());

    // The trust is the union of both sources: the embedded root plus every system root.
    const auto trusted = HttpClient::create()->options().tlsTrust->configuration().caCertificates();
    EXPECT_TRUE(trusted.contains(embedded.at(0)));
    for (const auto& systemRoot : QSslConfiguration::systemCaCertificates())
        ASSERT_TRUE(trusted.contains(systemRoot));
}

TEST_F(WindowsTlsBootstrapTest, TheSharedClientComesFromTheStartUpsFactory)
{
    WindowsTlsBootstrap::resetForTesting({testAuthority()});
    test::runTask(WindowsTlsBootstrap::ensureInitialized());

    // shared() is cached, so the second call returns the same object; it was built by the factory
    // the start-up installed, so it reaches the server signed by the test authority.
    const auto shared = VelmoHttpClient::shared();

    EXPECT_EQ(VelmoHttpClient::shared(), shared);
    EXPECT_EQ(test::runTask(shared->get(standIn.url("/hello"))).text(), "hello over TLS");
}

} // namespace
} // namespace velmo
