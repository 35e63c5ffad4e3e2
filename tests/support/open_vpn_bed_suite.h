#pragma once

#include "support/open_vpn_test_bed.h"

#include <gtest/gtest.h>

#include <memory>

namespace velmo::test {

// A test suite over one OpenVPN bed, made once for the suite; each test runs with the calling
// thread in the bed's client namespace and is skipped, with the reason, where no bed can be made.
class OpenVpnBedSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        QString reason;
        s_bed = OpenVpnTestBed::create(reason).release();
        s_reason = reason;
    }
    static void TearDownTestSuite()
    {
        delete s_bed;
        s_bed = nullptr;
    }

    void SetUp() override
    {
        if (!s_bed)
            GTEST_SKIP() << "needs root and a real OpenVPN server: " << s_reason.toStdString();
        m_inClient = std::make_unique<OpenVpnTestBed::EnterClient>(*s_bed);
        ASSERT_TRUE(m_inClient->entered());
    }

    void TearDown() override { m_inClient.reset(); }

    inline static OpenVpnTestBed* s_bed = nullptr;
    inline static QString s_reason;
    std::unique_ptr<OpenVpnTestBed::EnterClient> m_inClient;
};

} // namespace velmo::test
