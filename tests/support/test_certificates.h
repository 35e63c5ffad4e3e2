#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>

namespace velmo::test {

// A throw-away certificate authority and a server certificate for 127.0.0.1 and localhost
// that it signed, made with the openssl program once per test process.
struct TestCertificates {
    QByteArray authorityPem;
    QSslCertificate serverCertificate;
    QSslKey serverKey;

    // Throws std::runtime_error when openssl fails.
    static const TestCertificates& shared();
};

} // namespace velmo::test
