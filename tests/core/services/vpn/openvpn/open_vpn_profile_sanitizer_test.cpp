/*
 * Checks that the OpenVPN profile sanitizer keeps only allowed options and rewrites them one per
 * line with LF endings. Each dropped option or reason is listed in order. Words are read the way
 * OpenVPN reads them: quotes, escapes, a leading "--", comments and byte order marks are all
 * handled. A table of named cases also checks that the output sanitizes to itself with nothing
 * dropped. A second test covers whole-profile refusals, which return an empty text and a reason.
 */
#include "core/services/vpn/openvpn/open_vpn_profile_sanitizer.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

// One table row: the input profile, the exact text expected back, and the names or reasons
// reported as dropped, in order.
struct SanitizerCase {
    const char* name;
    QString profile;
    QString expected;
    QStringList dropped;
};

class OpenVpnProfileSanitizerTable : public testing::TestWithParam<SanitizerCase> {};

TEST_P(OpenVpnProfileSanitizerTable, KeepsAllowedOptionsReadAsOpenVpnReadsThem)
{
    // Every table case must pass without a refusal. Refusals are covered by the separate loop test
    // below.
    const SanitizedOpenVpnProfile result = OpenVpnProfileSanitizer::sanitize(GetParam().profile);
    EXPECT_EQ(result.refusal, QString());
    EXPECT_EQ(result.text, GetParam().expected);
    EXPECT_EQ(result.dropped, GetParam().dropped);

    // What was written reads back unchanged: OpenVPN sees exactly what was checked.
    const SanitizedOpenVpnProfile again = OpenVpnProfileSanitizer::sanitize(result.text);
    EXPECT_EQ(again.text, result.text);
    EXPECT_EQ(again.dropped, QStringList());
}

// 255 characters, used to build lines just past the line-length limit and a block line that gets
// split.
const QString kLongPiece(255, QLatin1Char('a'));

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenVpnProfileSanitizerTable,
    testing::Values(
        SanitizerCase{"ordinary_profile_kept_one_option_a_line",
                      "client\r\ndev tun\r\nproto udp\r\n  remote vpn.example 1194\r\nverb 3",
                      "client\ndev tun\nproto udp\nremote vpn.example 1194\nverb 3\n",
                      {}},
        SanitizerCase{"programs_and_code_dropped",
                      "client\nup /tmp/x.sh\ndown /tmp/y.sh\nroute-up x\nroute-pre-down x\n"
                      "ipchange x\ntls-verify x\nauth-user-pass-verify x via-env\n"
                      "learn-address x\nplugin /lib/x.so\nscript-security 3\nsetenv FOO bar\n"
                      "engine dynamic\nproviders /tmp/legacy\nremote a 1",
                      "client\nremote a 1\n",
                      {"up", "down", "route-up", "route-pre-down", "ipchange", "tls-verify",
                       "auth-user-pass-verify", "learn-address", "plugin", "script-security",
                       "setenv", "engine", "providers"}},
        SanitizerCase{"files_of_the_profiles_choosing_dropped",
                      "config /etc/other.conf\ncd /\nchroot /x\ndaemon\nlog /etc/passwd\n"
                      "log-append /x\nsyslog\nwritepid /x\nstatus /x 1\nstatus-version 2\n"
                      "tmp-dir /x\naskpass /x\ndev-node /dev/x\nca /etc/ssl/ca.pem\n"
                      "tls-auth /etc/ta.key 1\nhttp-proxy proxy.example 3128 /root/secret basic\n"
                      "socks-proxy proxy.example 1080 /root/secret\nnobind",
                      "nobind\n",
                      {"config", "cd", "chroot", "daemon", "log", "log-append", "syslog",
                       "writepid", "status", "status-version", "tmp-dir", "askpass", "dev-node",
                       "ca", "tls-auth", "http-proxy", "socks-proxy"}},
        SanitizerCase{"options_the_command_line_owns_dropped",
                      "management 127.0.0.1 7505\nmanagement-hold\nMANAGEMENT x\n"
                      "pull-filter accept route-ipv6\nauth-retry nointeract\nnobind",
                      "nobind\n",
                      {"management", "management-hold", "MANAGEMENT", "pull-filter", "auth-retry"}},
        SanitizerCase{"quotes_escapes_and_dashes_read_as_openvpn_does",
                      "\"up\" /bin/sh\n--down /bin/sh\n'route-up' y\nu\\p x\n"
                      "\"remote\" 'vpn.example' \"11\\\"94\"x\n--remote b 1\n"
                      "remote \"unclosed 1\nfloat",
                      "remote b 1\nfloat\n",
                      {"up", "down", "route-up", "unreadable line", "remote", "unreadable line"}},
        SanitizerCase{"comments_anywhere_a_word_begins",
                      "# up /x\n; down /y\n\n   \nclient # plugin /x\nnobind;x\n\\#up x",
                      "client\n",
                      {"unnamed option"}},
        SanitizerCase{"arguments_of_the_expected_shape_only",
                      "remote vpn.example 1194 udp\nremote /etc/passwd\nremote a 1 udp extra\n"
                      "redirect-gateway def1 bypass-dhcp\nredirect-gateway def1 ipv6\n"
                      "route-ipv6 ::/0\ndhcp-option DNS6 ::1\ndhcp-option DNS 10.8.0.1\n"
                      "verify-x509-name 'C=US, CN=vpn' subject\nverb 3 4\ntls-version-min 1.2 "
                      "or-highest\ncompress lz4-v2\ncompress /x",
                      "remote vpn.example 1194 udp\nredirect-gateway def1 bypass-dhcp\n"
                      "dhcp-option DNS 10.8.0.1\nverify-x509-name \"C=US, CN=vpn\" subject\n"
                      "tls-version-min 1.2 or-highest\ncompress lz4-v2\n",
                      {"remote", "remote", "redirect-gateway", "route-ipv6", "dhcp-option", "verb",
                       "compress"}},
        SanitizerCase{"credential_file_argument_dropped",
                      "auth-user-pass /etc/shadow\r\nauth-user-pass\nauth-nocache",
                      "auth-user-pass\nauth-user-pass\nauth-nocache\n",
                      {"auth-user-pass file"}},
        SanitizerCase{"setenv_opt_wraps_an_option",
                      "setenv opt remote-cert-tls server\nsetenv opt plugin /x.so\n"
                      "setenv opt\nignore-unknown-option plugin\nclient",
                      "setenv opt remote-cert-tls server\nclient\n",
                      {"plugin", "setenv", "ignore-unknown-option"}},
        SanitizerCase{
            "inline_blocks_kept_verbatim",
            "<ca>\r\n-----BEGIN CERTIFICATE-----\r\nup here is data\r\n</ca>\r\n"
            "  \"<auth-user-pass>\" # inline\nuser\npass\n</auth-user-pass>\nup /x",
            "<ca>\n-----BEGIN CERTIFICATE-----\r\nup here is data\r\n</ca>\n<auth-user-pass>\n"
            "user\npass\n</auth-user-pass>\n",
            {"up"}},
        SanitizerCase{"a_block_ends_at_any_line_that_begins_with_its_closing_tag",
                      "<ca>\nDATA\n   </ca>x\nwritepid /tmp/pid\nclient",
                      "<ca>\nDATA\n</ca>\nclient\n",
                      {"writepid"}},
        SanitizerCase{"lines_that_only_look_like_a_closing_tag_stay_inside",
                      "<ca>\nDATA\n</ca >\n</CA>\nplugin /x.so\n</ca>\nclient",
                      "<ca>\nDATA\n</ca >\n</CA>\nplugin /x.so\n</ca>\nclient\n",
                      {}},
        SanitizerCase{"a_tag_with_a_blank_opens_no_block",
                      "ignore-unknown-option <ca\n<ca >\nwritepid /x\n<ca> extra\nclient",
                      "client\n",
                      {"ignore-unknown-option", "unnamed option", "writepid", "unnamed option"}},
        SanitizerCase{"blocks_of_other_kinds_dropped_whole",
                      "<up>\n#!/bin/sh\nrm -rf /\n</up>\n<http-proxy-user-pass>\nu\np\n"
                      "</http-proxy-user-pass>\n<CA>\nx\n</CA>\nclient",
                      "client\n",
                      {"up", "http-proxy-user-pass", "CA"}},
        SanitizerCase{"connection_block_checked_line_by_line",
                      "<connection>\nremote a 1194\nup /x\n<ca>\nx\n</ca>\n</connection>",
                      "<connection>\nremote a 1194\n</connection>\n",
                      {"up", "ca"}},
        SanitizerCase{"byte_order_marks_hide_nothing",
                      QStringLiteral("\uFEFF\uFEFFplugin /x.so\nclient\n\uFEFFnobind"),
                      "client\n",
                      {"plugin", "unnamed option"}},
        SanitizerCase{"an_over_long_line_is_dropped_whole",
                      "# " + kLongPiece + "writepid /x\nremote " + kLongPiece + "\nclient",
                      "client\n",
                      {"over-long line", "over-long line"}},
        SanitizerCase{"a_long_block_line_is_cut_where_openvpn_cuts_it",
                      "<ca>\n" + kLongPiece + "</ca>\nwritepid /x\nclient",
                      "<ca>\n" + kLongPiece + "\n</ca>\nclient\n",
                      {"writepid"}}),
    [](const testing::TestParamInfo<SanitizerCase>& param) {
        // Each case name becomes the test name, so the names must stay unique and valid as
        // identifiers.
        return std::string(param.param.name);
    });

TEST(OpenVpnProfileSanitizer, RefusesProfilesOpenVpnCannotReadSafely)
{
    // This filler plus "\nnobind" (7 characters) is exactly kMaxProfileBytes long, the largest
    // size accepted.
    const QString limit(OpenVpnProfileSanitizer::kMaxProfileBytes - 7, QLatin1Char('#'));
    const struct {
        const char* name;
        QString profile;
        QString refusal;
    } cases[] = {
        {"nul", QStringLiteral("client\nremote a 1%1\nplugin /x.so").arg(QChar(0)),
         "the profile holds a NUL byte"},
        {"five_mib", QString(5 * 1024 * 1024, QLatin1Char('#')),
         "the profile is larger than 1 MiB"},
        {"over_the_limit_in_utf8",
         QString(OpenVpnProfileSanitizer::kMaxProfileBytes / 2 + 1, QChar(0x00E9)),
         "the profile is larger than 1 MiB"},
        {"block_never_closed", "client\n<ca>\nDATA\n</ca >\nwritepid /x",
         "an inline block of the profile is never closed"},
        {"closing_tag_alone_opens_a_block", "<ca>\nx\n</ca>x\n</ca>\nclient",
         "an inline block of the profile is never closed"},
        {"at_the_limit", limit + "\nnobind", ""},
    };
    for (const auto& refused : cases) {
        SCOPED_TRACE(refused.name);
        const SanitizedOpenVpnProfile result = OpenVpnProfileSanitizer::sanitize(refused.profile);
        EXPECT_EQ(result.refusal, refused.refusal);
        // A refused profile yields no text at all. The accepted one keeps only nobind, because its
        // long line is a comment.
        EXPECT_EQ(result.text, refused.refusal.isEmpty() ? "nobind\n" : "");
    }
}

} // namespace
} // namespace velmo
