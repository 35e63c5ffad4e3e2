#include "support/test_certificates.h"

#include "support/event_loop_waits.h"
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <stdexcept>

namespace velmo::test {

namespace {

void runOpenssl(const QString& folder, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    // A run that times out, crashes or exits non-zero throws; merged channels put openssl's error
    // text into the message.
    if (!process.waitForFinished(int(kHangLimit.count())) ||
        process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error("openssl " + arguments.join(' ').toStdString() +
                                 " failed: " + process.readAll().toStdString());
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

TestCertificates make()
{
    // The folder and its files are removed when make returns, so everything needed is read into
    // memory first.
    QTemporaryDir folder;
    if (!folder.isValid())
        throw std::runtime_error("no temporary folder for the test certificates");
    const QString dir = folder.path();
    // -nodes leaves the keys unencrypted, so they can be read back without a passphrase.
    const QStringList ecKey{
        QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // The authority is valid for two days and marked as a CA that may sign certificates.
    runOpenssl(dir,
               QStringList{"req", "-x509"} + ecKey +
                   QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj",
                               "/CN=Velmo Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                               "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    runOpenssl(dir, QStringList{"req", "-new"} + ecKey +
                        QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj",
                                    "/CN=127.0.0.1"});
    QFile extensions(dir + QStringLiteral("/server.ext"));
    if (!extensions.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the certificate extensions");
    // These extensions are applied when the authority signs the request; the subject name alone
    // would not cover localhost.
    extensions.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                     "basicConstraints=CA:FALSE\n"
                     "keyUsage=critical,digitalSignature\n"
                     "extendedKeyUsage=serverAuth\n");
    extensions.close();
    runOpenssl(dir,
               {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext"});

    TestCertificates certificates;
    certificates.authorityPem = readFile(dir + QStringLiteral("/ca.pem"));
    certificates.serverCertificate = QSslCertificate(readFile(dir + QStringLiteral("/server.pem")));
    // The key is read as EC in PEM form to match the ec key made by -newkey.
    certificates.serverKey =
        QSslKey(readFile(dir + QStringLiteral("/server.key")), QSsl::Ec, QSsl::Pem);
    // A file that parsed to nothing throws here, so a bad openssl output cannot come back as empty
    // certificates.
    if (certificates.serverCertificate.isNull() || certificates.serverKey.isNull())
        throw std::runtime_error("openssl made unreadable test certificates");
    return certificates;
}

} // namespace

const TestCertificates& TestCertificates::shared()
{
    // The static is initialised once even under concurrent first calls; if make throws, a later
    // call tries again.
    static const TestCertificates certificates = make();
    return certificates;
}

} // namespace velmo::test
