#include "core/services/vpn/openvpn/open_vpn_profile_sanitizer.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

struct SanitizerCase {
    const char* name;
    QString profile;
    QString expected;
    QStringList dropped;
};

class OpenVpnProfileSanitizerTable : public testing::TestWithParam<SanitizerCase> {};

TEST_P(OpenVpnProfileSanitizerTable, KeepsSafeLinesExactlyAndDropsTheRest)
{
    const SanitizedOpenVpnProfile result = OpenVpnProfileSanitizer::sanitize(GetParam().profile);
    EXPECT_EQ(result.text, GetParam().expected);
    EXPECT_EQ(result.dropped, GetParam().dropped);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenVpnProfileSanitizerTable,
    testing::Values(
        SanitizerCase{"ordinary_profile_untouched",
                      "client\r\ndev tun\r\nproto udp\r\nremote vpn.example 1194\r\nverb 3",
                      "client\r\ndev tun\r\nproto udp\r\nremote vpn.example 1194\r\nverb 3",
                      {}},
        SanitizerCase{"scripts_dropped",
                      "client\nup /tmp/x.sh\ndown /tmp/y.sh\nroute-up x\nroute-pre-down x\n"
                      "ipchange x\ntls-verify x\nauth-user-pass-verify x via-env\n"
                      "learn-address x\nclient-connect x\nclient-disconnect x\n"
                      "plugin /lib/x.so\nscript-security 3\nsetenv FOO bar\nremote a 1",
                      "client\nremote a 1",
                      {"up", "down", "route-up", "route-pre-down", "ipchange", "tls-verify",
                       "auth-user-pass-verify", "learn-address", "client-connect",
                       "client-disconnect", "plugin", "script-security", "setenv"}},
        SanitizerCase{"files_dropped",
                      "config /etc/other.conf\ncd /\nchroot /x\ndaemon\nlog /etc/passwd\n"
                      "log-append /x\nsyslog\nwritepid /x\nstatus /x 1\ntmp-dir /x\n"
                      "askpass /x\ndev-node /dev/x\nstatus-version 2",
                      "status-version 2",
                      {"config", "cd", "chroot", "daemon", "log", "log-append", "syslog",
                       "writepid", "status", "tmp-dir", "askpass", "dev-node"}},
        SanitizerCase{"management_in_any_form",
                      "  MANAGEMENT 127.0.0.1 7505\nmanagement-hold\nmanagement-query-passwords\n"
                      "nobind",
                      "nobind",
                      {"management", "management-hold", "management-query-passwords"}},
        SanitizerCase{"quoted_escaped_and_dashed_names",
                      "\"up\" /bin/sh\n--down /bin/sh\nu\\p x\n'route-up' y\nfloat",
                      "float",
                      {"up", "down", "up", "route-up"}},
        SanitizerCase{"credential_file_argument_dropped",
                      "auth-user-pass /etc/shadow\r\nauth-user-pass\nauth-nocache",
                      "auth-user-pass\r\nauth-user-pass\nauth-nocache",
                      {"auth-user-pass file"}},
        SanitizerCase{
            "inline_blocks_kept_verbatim",
            "<ca>\n-----BEGIN CERTIFICATE-----\nup here is data\n</ca>\n<auth-user-pass>\n"
            "user\npass\n</auth-user-pass>\nup /x",
            "<ca>\n-----BEGIN CERTIFICATE-----\nup here is data\n</ca>\n<auth-user-pass>\n"
            "user\npass\n</auth-user-pass>",
            {"up"}},
        SanitizerCase{"inline_block_of_a_dropped_directive",
                      "<up>\n#!/bin/sh\nrm -rf /\n</up>\nclient",
                      "client",
                      {"up"}},
        SanitizerCase{"connection_block_checked_line_by_line",
                      "<connection>\nremote a 1194\nup /x\n</connection>",
                      "<connection>\nremote a 1194\n</connection>",
                      {"up"}},
        SanitizerCase{"comments_and_blank_lines_kept",
                      "# up /x\n; down /y\n\n   \nclient",
                      "# up /x\n; down /y\n\n   \nclient",
                      {}}),
    [](const testing::TestParamInfo<SanitizerCase>& param) {
        return std::string(param.param.name);
    });

} // namespace
} // namespace velmo
