#pragma once

#include "core/services/account/account_fixture.h"
#include "support/promo_service_stand_in.h"

namespace velmo::test {

// The account service of the account fixture over the stand-in service, with the promotion
// endpoints that accept the account tokens it hands out; `signIn` signs an account in.
class PromoFixture : public AccountServiceFixture {
protected:
    PromoFixture()
        : promos(standIn,
                 [this](const QString& token) { return accounts.liveTokens().contains(token); })
    {
    }

    void signIn()
    {
        addAccount(7, "ann@example.com");
        ASSERT_TRUE(runTask(service().loginDashboard("ann@example.com", "correct horse")).success);
    }

    QString bearer() { return QStringLiteral("Bearer ") + service().accountToken().value_or(""); }

    PromoServiceStandIn promos;
};

} // namespace velmo::test
