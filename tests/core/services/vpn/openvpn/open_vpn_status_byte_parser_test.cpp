/*
 * Checks how the status report parser turns status-file lines into two byte counters. The first
 * counter is fed by TUN/TAP write and TCP/UDP read lines, and the second by TUN/TAP read and
 * TCP/UDP write lines. One case reads a fixture report from disk. A table covers label variants,
 * older line forms and client-list rows, plus the inputs that give no result.
 */
#include "core/services/vpn/openvpn/open_vpn_status_byte_parser.h"
#include "support/qt_printers.h"

#include <QFile>

#include <gtest/gtest.h>

namespace velmo {
namespace {

using Counters = std::optional<OpenVpnByteCounters>;

// Written by hand in the format of OpenVPN 2.6's client status report ("--status FILE",
// version 1), with the counters the user-side sums are checked against.
TEST(OpenVpnStatusByteParser, ReadsAClientStatusReportOfOpenVpn26)
{
    // The fixture directory comes from a compile-time macro, so the test depends on the build
    // defining it.
    QFile file(QStringLiteral(VELMO_OPENVPN_FIXTURES_DIR "/openvpn-status-client-2.6.log"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Splitting only on '\n' leaves any CR on each line, which the parser has to tolerate.
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');

    EXPECT_EQ(OpenVpnStatusByteParser::parseLines(lines), (OpenVpnByteCounters{5000, 1200}));
}

// Empty expected means the parser finds no usable counter for at least one direction.
struct StatusCase {
    const char* name;
    QStringList lines;
    Counters expected;
};

class OpenVpnStatusByteParserTable : public testing::TestWithParam<StatusCase> {};

TEST_P(OpenVpnStatusByteParserTable, TakesTheLargerCounterOfEachDirection)
{
    EXPECT_EQ(OpenVpnStatusByteParser::parseLines(GetParam().lines), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenVpnStatusByteParserTable,
    testing::Values(
        StatusCase{"tunnel_lines_only",
                   {"TUN/TAP read bytes,1200", "TUN/TAP write bytes,4000"},
                   OpenVpnByteCounters{4000, 1200}},
        StatusCase{"link_lines_only",
                   {"TCP/UDP read bytes,5000", "TCP/UDP write bytes,900"},
                   OpenVpnByteCounters{5000, 900}},
        StatusCase{"no_upload_source",
                   {"TCP/UDP read bytes,5000", "TUN/TAP write bytes,4000"},
                   std::nullopt},
        StatusCase{"labels_in_any_case_with_blanks",
                   {"  tun/tap READ bytes , 7 ", "TUN/TAP write bytes\t8"},
                   OpenVpnByteCounters{8, 7}},
        StatusCase{"first_value_of_a_label_wins",
                   {"TUN/TAP read bytes,1", "TUN/TAP read bytes,99", "TUN/TAP write bytes,2"},
                   OpenVpnByteCounters{2, 1}},
        StatusCase{"older_bytes_lines",
                   {"Bytes Received,300", "Bytes Sent,400"},
                   OpenVpnByteCounters{400, 300}},
        StatusCase{"client_list_header_ignored_wide_row_read",
                   {"CLIENT_LIST,Common Name,Real Address,Virtual Address,Virtual IPv6 "
                    "Address,Bytes Received,Bytes Sent,Connected Since,Username",
                    "CLIENT_LIST,alice,198.51.100.7:1194,10.8.0.2,,111,222,2026-03-14,alice"},
                   OpenVpnByteCounters{222, 111}},
        StatusCase{"client_list_narrow_row",
                   {"CLIENT_LIST,alice,198.51.100.7:1194,333,444"},
                   OpenVpnByteCounters{444, 333}},
        StatusCase{"client_list_overrides_tunnel_lines",
                   {"TUN/TAP read bytes,1", "TUN/TAP write bytes,2",
                    "CLIENT_LIST,alice,198.51.100.7:1194,333,444"},
                   OpenVpnByteCounters{444, 333}},
        StatusCase{"garbage", {"TUN/TAP read bytes,lots", "TUN/TAP write bytes,"}, std::nullopt},
        StatusCase{"empty", {}, std::nullopt}),
    [](const testing::TestParamInfo<StatusCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace velmo
