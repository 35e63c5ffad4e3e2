/*
 * Checks LogRedactor::sanitize against tables of input text and the exact text it must return,
 * then through a few standalone tests. Rows of each table become a separate gtest case, and every
 * row runs through one shared test body. RedactionRule rows compare the output exactly.
 * SecretShapes rows also require that the word SECRET is gone and that a second pass leaves the
 * result unchanged. The standalone tests cover a broken UTF-16 surrogate, several rules on one
 * line, a short line after a very large text, and CPU time that grows linearly with input size,
 * measured with threadCpuSeconds and leastTimesToRedact.
 */
#include "core/utils/logging/log_redactor.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <utility>
#include <cctype>
#include <string>
#include <string_view>

namespace velmo {
namespace {

// One table row: a label, the text handed to sanitize, and the exact text it must return.
struct RedactionCase {
    // Label shared by several rows of a suite. It points at a string literal, so it stays valid
    // for the whole run, and caseName builds the test name from it.
    const char* rule;
    // Text passed unchanged to LogRedactor::sanitize.
    QString input;
    // Compared with QString equality, so case, spacing and punctuation must match exactly.
    QString expected;
};

// Found by gtest through argument-dependent lookup, since it sits in the same namespace as
// RedactionCase. It prints only the label and input, because EXPECT_EQ already prints both sides
// of a failed comparison.
void PrintTo(const RedactionCase& c, std::ostream* os)
{
    *os << c.rule << ": " << c.input.toStdString();
}

// The rule's words joined by '_', then the case's place in its suite: rules repeat.
std::string caseName(const ::testing::TestParamInfo<RedactionCase>& info)
{
    // Every character that is not a letter or digit becomes '_', e.g. "bearer header" becomes
    // "bearer_header", because gtest names allow only those characters and '_'.
    std::string name;
    for (const char c : std::string_view(info.param.rule))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    // The index makes names unique even when rules repeat. In the Rules suite the first "e-mail"
    // row is at index 13, giving "e_mail_13".
    return name + '_' + std::to_string(info.index);
}

// No members of its own; TestWithParam supplies GetParam, which returns the current row.
class RedactionRule : public ::testing::TestWithParam<RedactionCase> {};

// The only body for all RedactionRule suites: each instantiated row runs it once.
TEST_P(RedactionRule, MasksWhatTheRuleCovers)
{
    // Calls sanitize as a static function on each row, with no setup, so rows do not depend on one
    // another's order.
    EXPECT_EQ(LogRedactor::sanitize(GetParam().input), GetParam().expected);
}

// Each rule's basic cases. The expectations show the output forms: a secret after "=" becomes "=
// [REDACTED]", while coordinate, location and server fields are rewritten to "key: [MASK]". In URL
// queries, a repeated name keeps one entry at the first name's place with the last value, so
// "a=1…&a=10" gives "a=10". Masked query values are percent-encoded, so "[" and "]" appear as %5B
// and %5D.
INSTANTIATE_TEST_SUITE_P(
    Rules, RedactionRule,
    ::testing::Values(
        RedactionCase{"durations", "uptime: 01:02:03", "uptime: 01:02:03"},
        RedactionCase{"durations", "uptime=5:07", "uptime= 5:07"},
        RedactionCase{"durations", "Elapsed = 12:30:45 total", "Elapsed= 12:30:45 total"},
        RedactionCase{"bearer header", "Authorization: Bearer abc.def-123",
                      "Authorization: Bearer [REDACTED_TOKEN]"},
        RedactionCase{"bearer header", "authorization :  bearer xyz next",
                      "Authorization: Bearer [REDACTED_TOKEN] next"},
        RedactionCase{"secret fields", "password: hunter2", "password: [REDACTED]"},
        RedactionCase{"secret fields", "login pwd=abc,user=x", "login pwd= [REDACTED]"},
        RedactionCase{"secret fields", "api-key: k1 token=abc;next",
                      "api-key: [REDACTED] token= [REDACTED];next"},
        RedactionCase{"secret fields", "Pass=xyz", "Pass= [REDACTED]"},
        RedactionCase{"secret JSON", R"({"password":"hunter2","user":"bob"})",
                      R"({"password": "[REDACTED]","user":"bob"})"},
        RedactionCase{"secret JSON", R"({"config_token" : "c1"})",
                      R"({"config_token": "[REDACTED]"})"},
        RedactionCase{"coordinate fields", "lat: 52.52, lon=13.40",
                      "lat: [REDACTED_COORD], lon: [REDACTED_COORD]"},
        RedactionCase{"coordinate fields", "Longitude=-122.4194", "Longitude: [REDACTED_COORD]"},
        RedactionCase{"e-mail", R"({"email": "jane.doe@example.com"})",
                      R"({"email": "[REDACTED_EMAIL]"})"},
        RedactionCase{"e-mail", "mail Jane@Example.ORG now", "mail [REDACTED_EMAIL] now"},
        RedactionCase{"IPv4", "peer 10.8.0.2 up", "peer [REDACTED_IP] up"},
        RedactionCase{"IPv6", "gateway fe80::1", "gateway [REDACTED_IPv6]"},
        RedactionCase{"IPv6", "v6 2001:db8:85a3:0:0:8a2e:370:7334 ok", "v6 [REDACTED_IPv6] ok"},
        RedactionCase{"URL credentials", "ftp://bob:pw@host/x", "ftp://[REDACTED]@host/x"},
        RedactionCase{"coordinate pairs", "at 52.5200, 13.4050 now", "at [REDACTED_COORDS] now"},
        RedactionCase{"location lines", "Location: Berlin, Germany\nnext",
                      "Location: [REDACTED_LOCATION]\nnext"},
        RedactionCase{"location fields", "loc=Berlin, next", "loc: [REDACTED_LOCATION], next"},
        RedactionCase{"connected to", "Connected to de-fra-01, latency 20",
                      "Connected to [REDACTED_SERVER], latency 20"},
        RedactionCase{"connected to", "Connected to [REDACTED_SERVER] again",
                      "Connected to [REDACTED_SERVER] again"},
        RedactionCase{"connecting to", "Connecting to us-nyc-02;",
                      "Connecting to [REDACTED_SERVER];"},
        RedactionCase{"server fields", "server=de-fra-01 ok", "server: [REDACTED_SERVER] ok"},
        RedactionCase{"place fields", "state: Bavaria, next", "state: [REDACTED_LOCATION], next"},
        RedactionCase{"place JSON", R"({"city":"Berlin","regionName" :"BE"})",
                      R"({"city": "[REDACTED_LOCATION]","regionName": "[REDACTED_LOCATION]"})"},
        RedactionCase{"country-code fields", "countryCode=DE, x",
                      "countryCode: [REDACTED_COUNTRY_CODE], x"},
        RedactionCase{"country-code JSON", R"({"countryCode":"DE"})",
                      R"({"countryCode": "[REDACTED_COUNTRY_CODE]"})"},
        RedactionCase{"country-code JSON", R"({"countryCode" : "DE"})",
                      R"({"countryCode": "[REDACTED_COUNTRY_CODE]"})"},
        RedactionCase{"URL query", "GET https://api.example.com/cb?code=abc&page=1&page=2 done",
                      "GET https://api.example.com/cb?code=%5BREDACTED%5D&page=2 done"},
        RedactionCase{"URL query", "velmo://promo/open?Signature=s1&q=a+b%21",
                      "velmo://promo/open?Signature=%5BREDACTED%5D&q=a+b%21"},
        // Past eight names the names are found through a hash table: repeats still merge.
        RedactionCase{
            "URL query with many names",
            "GET https://a.example/v1?a=1&b=2&c=3&d=4&e=5&f=6&g=7&h=8&i=9&a=10&code=7&i=11",
            "GET https://a.example/v1?a=10&b=2&c=3&d=4&e=5&f=6&g=7&h=8&i=11&code=%5BREDACTED%5D"},
        RedactionCase{"URL fragment", "open https://x.example.com/cb#code=abc&lang=en",
                      "open https://x.example.com/cb#code=%5BREDACTED%5D&lang=en"},
        RedactionCase{"URL fragment", "https://x.example.com/#section-2",
                      "https://x.example.com/#section-2="},
        RedactionCase{"URL unchanged", "see https://example.com/path.",
                      "see https://example.com/path."},
        RedactionCase{"URL unparsable", "https://example.com:abc/?code=1",
                      "https://example.com:abc/?code=1"},
        RedactionCase{"URL unparsable", "https://10.0.0.1:abc/?code=1",
                      "https://[REDACTED_IP]:abc/?code=1"},
        RedactionCase{"nothing to mask", "All log files cleared successfully",
                      "All log files cleared successfully"},
        RedactionCase{"nothing to mask", "", ""}),
    caseName);

// Compound key names and bearer tokens outside the Authorization header leaked through the
// word-boundary patterns.
INSTANTIATE_TEST_SUITE_P(
    CompoundKeysAndBearerTokens, RedactionRule,
    ::testing::Values(
        RedactionCase{"compound key", "access_token=abc123", "access_token= [REDACTED]"},
        RedactionCase{"compound key", "refresh_token: r1", "refresh_token: [REDACTED]"},
        RedactionCase{"compound key", "id_token=eyJ0", "id_token= [REDACTED]"},
        RedactionCase{"compound key", "vpn_password: s3cret", "vpn_password: [REDACTED]"},
        RedactionCase{"compound key", "client_secret=xyz", "client_secret= [REDACTED]"},
        RedactionCase{"compound key", "sanctum_token: 5|abc", "sanctum_token: [REDACTED]"},
        RedactionCase{"compound key", "apiKey=k private-key: p",
                      "apiKey= [REDACTED] private-key: [REDACTED]"},
        RedactionCase{
            "compound key", "my-api-key=k1;Token=a token=b x-pass: y",
            "my-api-key= [REDACTED];Token= [REDACTED] token= [REDACTED] x-pass: [REDACTED]"},
        RedactionCase{"compound key after an earlier rule", "uptime=5:07 session_token=abc",
                      "uptime= 5:07 session_token= [REDACTED]"},
        RedactionCase{"compound key JSON", R"({"access_token":"abc","expires_in":3600})",
                      R"({"access_token": "[REDACTED]","expires_in":3600})"},
        RedactionCase{"compound key JSON", R"({"vpn_password": "p", "sanctum_token":"t"})",
                      R"({"vpn_password": "[REDACTED]", "sanctum_token": "[REDACTED]"})"},
        RedactionCase{"bearer anywhere", R"(headers {"Authorization":"Bearer 12|abcdef"})",
                      R"(headers {"Authorization":"Bearer [REDACTED_TOKEN]"})"},
        RedactionCase{"bearer anywhere", "using bearer eyJhbGciOiJIUzI1NiJ9.e30.sig now",
                      "using bearer [REDACTED_TOKEN] now"},
        RedactionCase{"bearer anywhere", "Bearer abcdefghijklmnopqrstuvwxyz",
                      "Bearer [REDACTED_TOKEN]"},
        RedactionCase{"bearer prose", "Owner Sanctum exchange: missing bearer token",
                      "Owner Sanctum exchange: missing bearer token"}),
    caseName);

// Words that only look like secret keys keep their values.
INSTANTIATE_TEST_SUITE_P(
    NotSecretKeys, RedactionRule,
    ::testing::Values(
        RedactionCase{"not a key", "bypass: on, passenger=2", "bypass: on, passenger=2"},
        RedactionCase{"not a key", "keyboard: us", "keyboard: us"},
        RedactionCase{"not a key", "token refresh failed: timeout",
                      "token refresh failed: timeout"},
        RedactionCase{"already masked", "password: [REDACTED]", "password: [REDACTED]"},
        RedactionCase{"connection state",
                      "OpenVPN process exited with code: 0 (state: "
                      "connecting, manual: false)",
                      "OpenVPN process exited with code: 0 (state: connecting, manual: false)"},
        RedactionCase{"connection state", "Clearing stale process (state=disconnected)",
                      "Clearing stale process (state=disconnected)"},
        RedactionCase{"connection state", R"({"state":"connected"})", R"({"state":"connected"})"},
        RedactionCase{"connection state", "(name: Tray, state: ServiceState.running, x: 1)",
                      "(name: Tray, state: ServiceState.running, x: 1)"}));

// Each rule reads the text as the rules before it left it, though the text is rewritten once.
INSTANTIATE_TEST_SUITE_P(
    RulesAfterEarlierRules, RedactionRule,
    ::testing::Values(RedactionCase{"place value holding an address", "city=Berlin 10.0.0.1, x",
                                    "city: [REDACTED_LOCATION], x"},
                      RedactionCase{"location line holding masks",
                                    "Location: 10.0.0.1 jane@example.com\nok",
                                    "Location: [REDACTED_LOCATION]\nok"},
                      RedactionCase{"server after an address",
                                    "Connected to 10.8.0.1 via server=de-1",
                                    "Connected to [REDACTED_IP] via server: [REDACTED_SERVER]"},
                      RedactionCase{"header already masked", "authorization :  bearer xyz next",
                                    "Authorization: Bearer [REDACTED_TOKEN] next"},
                      RedactionCase{"place value over a duration", "state=Bavaria uptime=5:07",
                                    "state: [REDACTED_LOCATION]"},
                      RedactionCase{"duration kept from later rules", "uptime=01:02:03 at 1.5, 2.5",
                                    "uptime= 01:02:03 at [REDACTED_COORDS]"}));

// Matches are looked for only near the characters they must hold (a "." between digits, a ":"
// of an address, a "://", a key word): these begin as far from them as a match can.
INSTANTIATE_TEST_SUITE_P(
    MatchesAtTheEdgesOfTheirPlaces, RedactionRule,
    ::testing::Values(
        RedactionCase{"IPv4 after a longer number", "build 1234.5.6.7.8 ok",
                      "build 1234.[REDACTED_IP] ok"},
        RedactionCase{"IPv4 three digits before its first dot", "route 123.1.2.3.4",
                      "route [REDACTED_IP].4"},
        RedactionCase{"IPv6 four hex digits before its first colon", "via FE80::A1 and 1:2:3:4",
                      "via [REDACTED_IPv6] and [REDACTED_IPv6]"},
        RedactionCase{"IPv6 a lone double colon", "gateway ::1 up", "gateway ::1 up"},
        RedactionCase{"coordinate pair with a sign", "at a-152.5, 13.4 now",
                      "at a[REDACTED_COORDS] now"},
        RedactionCase{"URL with an eight-letter scheme", "open velmovpn://promo/open?code=1",
                      "open velmovpn://promo/open?code=%5BREDACTED%5D"},
        RedactionCase{"URL with an upper-case scheme", "GET HTTPS://api.example.com/x?code=1 done",
                      "GET https://api.example.com/x?code=%5BREDACTED%5D done"},
        RedactionCase{"secret key where a value ended", R"(token="a"b_password=c d)",
                      R"(token= "[REDACTED]"b_password= [REDACTED])"},
        RedactionCase{"secret word inside a longer name", "passwords token=x",
                      "passwords token= [REDACTED]"}),
    caseName);

// Every shape in which a secret reached the logs intact. The whole value goes, and a second
// pass changes nothing.
struct SecretShape {
    // Label used only when printing a failing row. This suite has no name generator, so the label
    // does not shape test names.
    const char* name;
    QString input;
    QString expected;
};

// Prints just the name, because some inputs run to hundreds of thousands of characters: kLongWord
// alone is 262144.
void PrintTo(const SecretShape& shape, std::ostream* os)
{
    *os << shape.name;
}

// Fixture for the SecretShapes rows; like RedactionRule it only provides GetParam.
class SecretShapes : public ::testing::TestWithParam<SecretShape> {};

// Makes three checks on each row: nothing holding SECRET survives, the output matches exactly, and
// sanitizing the output again is a no-op.
TEST_P(SecretShapes, NeverLetTheSecretThrough)
{
    // Every check below reads this single result, so one slow large input is redacted only twice
    // in all.
    const QString redacted = LogRedactor::sanitize(GetParam().input);
    // Only the first 200 characters go into the failure message, which keeps it readable for the
    // long inputs.
    EXPECT_FALSE(redacted.contains("SECRET")) << redacted.left(200).toStdString();
    // Checked after the SECRET test, so a failing row reports the leak first and then shows the
    // full difference.
    EXPECT_EQ(redacted, GetParam().expected);
    // The masks sanitize inserts must not match any rule themselves. For example, "password=
    // [REDACTED]" must come back exactly as it went in, without growing another space or a second
    // mask.
    EXPECT_EQ(LogRedactor::sanitize(redacted), redacted);
}

// A single 262144-character word with no separators, built once before any test runs and shared by
// both the input and the expected text of its row.
const QString kLongWord(256 * 1024, u'a');

// No name generator is passed here, so gtest names these cases by index, as
// Shapes/SecretShapes.NeverLetTheSecretThrough/0 and onward. The last row repeats "token " 40000
// times, which is 240000 characters of key words with no values before the real key.
INSTANTIATE_TEST_SUITE_P(
    Shapes, SecretShapes,
    ::testing::Values(
        SecretShape{"escaped quote in a JSON string", R"({"password":"ab\"SECRET"})",
                    R"({"password": "[REDACTED]"})"},
        SecretShape{"JSON escaped inside a string", R"(body "{\"password\":\"SECRET\"}")",
                    R"(body "{\"password\": \"[REDACTED]\"}")"},
        SecretShape{"escaped quote in escaped JSON", R"({\"password\":\"ab\\\"SECRET\"})",
                    R"({\"password\": \"[REDACTED]\"})"},
        SecretShape{"JSON escaped twice", R"({\\\"token\\\":\\\"SECRET\\\"})",
                    R"({\\\"token\\\": \\\"[REDACTED]\\\"})"},
        SecretShape{"JSON number", R"({"pin_token":73572,"n":1})",
                    R"({"pin_token": "[REDACTED]","n":1})"},
        SecretShape{"JSON array", R"({"password":["SECRET",1],"n":1})",
                    R"({"password": "[REDACTED]","n":1})"},
        SecretShape{"JSON object", R"({"token":{"v":"SECRET}","n":[1,{"w":2}]},"n":1})",
                    R"({"token": "[REDACTED]","n":1})"},
        SecretShape{"Authorization Basic", "Authorization: Basic U0VDUkVU SECRET\nnext",
                    "Authorization: Basic [REDACTED]\nnext"},
        SecretShape{"Authorization Token", "authorization:Token SECRET",
                    "authorization: Token [REDACTED]"},
        SecretShape{"Authorization without scheme", "Proxy-Authorization=SECRET",
                    "Proxy-Authorization= [REDACTED]"},
        SecretShape{"Authorization JSON", R"({"Authorization":"Basic SECRET"})",
                    R"({"Authorization": "[REDACTED]"})"},
        SecretShape{"Cookie", "Cookie: theme=dark; sid=SECRET", "Cookie: [REDACTED]"},
        SecretShape{"Set-Cookie", "Set-Cookie: sid=SECRET; Path=/; HttpOnly\r\nVary: x",
                    "Set-Cookie: [REDACTED]\r\nVary: x"},
        SecretShape{"form-encoded", "body email%3Da%26password%3DSECRET%26remember%3D1",
                    "body email%3Da%26password%3D[REDACTED]%26remember%3D1"},
        SecretShape{"form-encoded JSON", "q=%7B%22password%22%3A%22SECRET%22%7D",
                    "q=%7B%22password%22%3A%22[REDACTED]%22%7D"},
        SecretShape{"passwd", "passwd: SECRET", "passwd: [REDACTED]"},
        SecretShape{"password with a comma", "password=hunter2SECRET,SECRETtail9 x",
                    "password= [REDACTED]"},
        SecretShape{"password with semicolons", "pwd=a;SECRET;b\nnext=1",
                    "pwd= [REDACTED]\nnext=1"},
        SecretShape{"pass phrase with spaces", "password=correct horse SECRET staple  \r\nok",
                    "password= [REDACTED]  \r\nok"},
        SecretShape{"quoted pass phrase", R"(user_pass: "correct SECRET staple" next)",
                    R"(user_pass: "[REDACTED]" next)"},
        SecretShape{"passphrase", "passphrase=SECRET", "passphrase= [REDACTED]"},
        SecretShape{"password_confirmation", R"({"password_confirmation":"SECRET"})",
                    R"({"password_confirmation": "[REDACTED]"})"},
        SecretShape{"token_value", "token_value=SECRET", "token_value= [REDACTED]"},
        SecretShape{"pass as a part", "userPass: SECRET", "userPass: [REDACTED]"},
        SecretShape{"value cut short before the next key", R"({"password":"hu {"pwd":"SECRET"})",
                    R"({"password": "[REDACTED]"pwd": "[REDACTED]"})"},
        SecretShape{"value cut short at the end", R"({"token":"SECRET)",
                    R"({"token": "[REDACTED]")"},
        SecretShape{"empty value before the next key", "token= password: SECRET",
                    "token= password: [REDACTED]"},
        SecretShape{"empty JSON value before the next key", R"({"password":"","token":"SECRET"})",
                    R"({"password":"","token": "[REDACTED]"})"},
        SecretShape{"single quotes", "password='SECRET two'", "password= '[REDACTED]'"},
        SecretShape{"double quotes with spaces", R"(token = "SECRET two" next)",
                    R"(token= "[REDACTED]" next)"},
        // After a masked value the rest of its line is read as any other text.
        SecretShape{"JSON after a bearer header",
                    R"(Authorization: Bearer abc123def456ghi789 {"pass":"SECRET"})",
                    R"(Authorization: Bearer [REDACTED_TOKEN] {"pass": "[REDACTED]"})"},
        SecretShape{"password after a bearer header",
                    "Authorization: Bearer abc123def456ghi789 password=SECRET x",
                    "Authorization: Bearer [REDACTED_TOKEN] password= [REDACTED]"},
        SecretShape{"key after two bearer headers",
                    "authorization: bearer t0k1 Proxy-Authorization: Bearer t0k2 api_key=SECRET;x",
                    "Authorization: Bearer [REDACTED_TOKEN] Proxy-Authorization: Bearer "
                    "[REDACTED_TOKEN] api_key= [REDACTED];x"},
        SecretShape{"password after a bare bearer token", "Bearer abc123def456 password=SECRET",
                    "Bearer [REDACTED_TOKEN] password= [REDACTED]"},
        SecretShape{"password after a basic header", "Authorization: Basic U0VD password=SECRET",
                    "Authorization: Basic [REDACTED]"},
        SecretShape{"value after a key a bearer header took",
                    "Authorization: Bearer  api_token: SECRET",
                    "Authorization: Bearer [REDACTED_TOKEN] [REDACTED]"},
        SecretShape{"unclosed value over a bearer header and the key it took",
                    R"(key={"} Authorization: Bearer api_token: SECRET)", "key= [REDACTED]"},
        SecretShape{"password after a masked value", "token: [REDACTED] pwd=SECRET",
                    "token: [REDACTED] pwd= [REDACTED]"},
        SecretShape{"after a long word", kLongWord + " token=SECRET",
                    kLongWord + " token= [REDACTED]"},
        SecretShape{"after a long run of key words",
                    QString("token ").repeated(40000) + "password:SECRET",
                    QString("token ").repeated(40000) + "password: [REDACTED]"}));

// Ends in the body's standalone expectations rather than a table, because the input is built from
// a lone QChar.
TEST(LogRedactor, RedactsTextWithABrokenSurrogateInsteadOfSkippingEveryRule)
{
    // 0xD800 is a high surrogate with no low surrogate after it, so the text is not valid UTF-16.
    const QString text = QStringLiteral("token=abc ") + QChar(0xD800) + QStringLiteral(" end");
    // The expected text has the lone surrogate replaced by U+FFFD. The token before it is still
    // masked, so one bad character does not make every rule give up.
    EXPECT_EQ(LogRedactor::sanitize(text), QStringLiteral("token= [REDACTED] ") +
                                               QChar(QChar::ReplacementCharacter) +
                                               QStringLiteral(" end"));
}

// A single line that gives a server, an IPv4 address, a duration, a secret key, a URL query and an
// e-mail address one rule each.
TEST(LogRedactor, RulesRunInOrderOnOneText)
{
    // The query name "user" is masked and "id" is kept, which shows that only chosen query names
    // lose their values.
    const QString text =
        QStringLiteral("Connected to de-fra-01 via 10.8.0.2, uptime=5:07, token=abc; see "
                       "https://example.com/cb?user=jane&id=1 from jane@example.com");
    // Each mask appears where its source text was, and the text between masks stays byte for byte
    // the same.
    EXPECT_EQ(
        LogRedactor::sanitize(text),
        QStringLiteral("Connected to [REDACTED_SERVER] via [REDACTED_IP], uptime= 5:07, "
                       "token= [REDACTED]; see https://example.com/cb?user=%5BREDACTED%5D&id=1 "
                       "from [REDACTED_EMAIL]"));
}

// The working buffers of a redaction serve the next one: what a large text left in them never
// reaches a later line.
TEST(LogRedactor, ALineAfterALargeTextIsRedactedAsIfAlone)
{
    // Redacted once before the large text, so the same expected value is checked on both sides of
    // it.
    const QString line = QStringLiteral("Connected to de-1 from 10.0.0.1, password=abc");
    const QString expected =
        QStringLiteral("Connected to [REDACTED_SERVER] from [REDACTED_IP], password= [REDACTED]");
    EXPECT_EQ(LogRedactor::sanitize(line), expected);
    // Each copy is 51 characters, so 5000 copies make 255000 characters, each copy holding an
    // address, a key, an e-mail address and a place.
    const QString large =
        QStringLiteral("10.0.0.1 token=abcdef jane@example.com city=Berlin\n").repeated(5000);
    // One mask is enough to show the large text went through the rules; its full output is not the
    // point here.
    EXPECT_TRUE(LogRedactor::sanitize(large).contains(u"[REDACTED_EMAIL]"));
    // Must equal the first result exactly: any leftover state from the large text would show up
    // here as extra or shifted characters.
    EXPECT_EQ(LogRedactor::sanitize(line), expected);
    // Text with nothing to mask must come back unchanged even after large outputs have been built.
    EXPECT_EQ(LogRedactor::sanitize(QStringLiteral("no masks here")),
              QStringLiteral("no masks here"));
}

// CPU time of this thread: other work on a loaded machine does not count.
double threadCpuSeconds()
{
    // Zero-initialized, so both fields start at zero before clock_gettime fills them.
    timespec now{};
    // CLOCK_THREAD_CPUTIME_ID is the POSIX clock that counts only CPU time spent by the calling
    // thread.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // Seconds and nanoseconds combined into one value, e.g. 1 s and 500000000 ns give 1.5.
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The least CPU time of five runs of each text. The runs alternate, so a busy spell of the
// machine slows both texts alike rather than one of them.
std::pair<double, double> leastTimesToRedact(const QString& small, const QString& large)
{
    // Starts far above any real run, so the first measured time always replaces it in std::min.
    double leastSmall = 1e9;
    double leastLarge = 1e9;
    // Times only the sanitize call; the clock reads sit directly around it.
    const auto time = [](const QString& text) {
        const double start = threadCpuSeconds();
        const QString redacted = LogRedactor::sanitize(text);
        const double spent = threadCpuSeconds() - start;
        // Every text timed here is a non-empty repetition, so an empty result means sanitize lost
        // the text.
        EXPECT_FALSE(redacted.isEmpty());
        return spent;
    };
    // Small and large alternate within each round, five rounds in all, each keeping its own
    // minimum.
    for (int run = 0; run < 5; ++run) {
        leastSmall = std::min(leastSmall, time(small));
        leastLarge = std::min(leastLarge, time(large));
    }
    return {leastSmall, leastLarge};
}

// Texts of one shape repeated, at two sizes in one run: four times the text may take about four
// times the work, never sixteen. A loaded machine's caches make the larger text somewhat dearer
// per byte, so the line sits between the two.
TEST(LogRedactor, WorkGrowsInProportionToTheText)
{
    // name appears only in the failure message; unit is repeated with nothing between copies.
    struct Shape {
        const char* name;
        QString unit;
    };
    // Copies touch directly, so each copy's end meets the next copy's start, e.g. "key=" becomes
    // "key=key=key=…", and matches or near-matches follow one another closely.
    const Shape shapes[] = {
        {"empty keys", "key="},
        {"empty key lines", "key=\n"},
        {"JSON tokens", R"("token":"x",)"},
        {"pass phrases", "password=a b, c\n"},
        {"a mixed log", "Connected to de-1, token=abc; https://a.example/?code=1 from j@e.com "
                        "10.0.0.1 uptime=5:07 state=Bavaria\n"},
        {"places over masks", "Location: 10.0.0.1 a\nstate=x 1.2.3.4, city=B 10.0.0.2 "},
    };
    // 16 * 1024 = 16384 characters is the target size of the smaller text.
    constexpr qsizetype kSmall = 16 * 1024;
    for (const Shape& shape : shapes) {
        // Integer division, so the small text can fall a little short of 16384. For example,
        // "key=\n" has 5 characters, giving 3276 units and 16380 characters.
        const qsizetype units = kSmall / shape.unit.size();
        // The large text holds exactly four times as many units as the small one, so the size
        // ratio is exactly 4, e.g. 4096 and 16384 copies of "key=".
        const auto [small, large] =
            leastTimesToRedact(shape.unit.repeated(units), shape.unit.repeated(4 * units));
        // With a ratio of exactly 4 in size, linear work gives about 4 and quadratic work about
        // 16. The message prints both times so a failure shows how far off it was.
        EXPECT_LT(large / small, 10.0)
            << shape.name << ": " << small << " s, then " << large << " s";
    }
}

} // namespace
} // namespace velmo
