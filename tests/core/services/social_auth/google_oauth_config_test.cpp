/*
 * Checks how GoogleOAuthConfig::resolveWebClientSecret finds the web client secret under a program
 * folder: config/google_oauth_web_client.json is read before the google_oauth_web_client.json
 * beside it, and within a file a trimmed web.client_secret comes before a root client_secret.
 * Files that are absent, unparsable or give no usable secret are passed over. The tests also check
 * the log: the source line only on success, a parse complaint without the file's text, and a
 * warning naming the expected path when nothing is found.
 */
#include "core/services/social_auth/google_oauth_config.h"

#include "support/capture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace velmo {
namespace {

class GoogleOAuthConfigTest : public ::testing::Test {
protected:
    // Each test gets a fresh temporary folder with a config folder inside.
    GoogleOAuthConfigTest() { QDir(folder.path()).mkpath("config"); }

    QString path(const QString& name) const { return QDir(folder.path()).filePath(name); }

    void write(const QString& name, const QByteArray& text)
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    QTemporaryDir folder;
};

TEST_F(GoogleOAuthConfigTest, TheFirstFileThatYieldsASecretWins)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> inConfig;
        std::optional<QByteArray> besideProgram;
        QString secret;
    };
    // A whitespace-only web secret or a web block that is no object falls back to the root secret;
    // a secret that is no text gives nothing from that file, so the beside file is read.
    const std::vector<Case> cases{
        {"the web secret, trimmed", R"({"web": {"client_secret": "  web-secret \n"}})",
         std::nullopt, "web-secret"},
        {"an empty web secret yields the root one",
         R"({"web": {"client_secret": "  "}, "client_secret": " root-secret "})", std::nullopt,
         "root-secret"},
        {"a web block that is no object", R"({"web": "x", "client_secret": "root-secret"})",
         std::nullopt, "root-secret"},
        {"a secret that is no text", R"({"web": {"client_secret": 42}})",
         R"({"client_secret": "beside"})", "beside"},
        {"the config folder first", R"({"client_secret": "config"})",
         R"({"client_secret": "beside"})", "config"},
        {"a file without a secret", R"({"web": {}})", std::nullopt, ""},
        {"no file at all", std::nullopt, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are removed first so no case sees the previous case's files.
        QFile::remove(path("config/google_oauth_web_client.json"));
        QFile::remove(path("google_oauth_web_client.json"));
        if (c.inConfig)
            write("config/google_oauth_web_client.json", *c.inConfig);
        if (c.besideProgram)
            write("google_oauth_web_client.json", *c.besideProgram);
        test::LogCapture logs;

        EXPECT_EQ(GoogleOAuthConfig::resolveWebClientSecret(folder.path()), c.secret);
        // The source line is logged exactly when a secret was found.
        EXPECT_EQ(logs.contains("Google OAuth secret source: install_config"), !c.secret.isEmpty());
    }
}

TEST_F(GoogleOAuthConfigTest, ABrokenFileIsLoggedWithoutItsTextAndTheNextOneIsRead)
{
    // Each broken text holds the same marker word, so the log can be searched for any leaked file
    // content.
    const std::vector<std::pair<const char*, QByteArray>> broken{
        {"cut short", R"({"web": {"client_secret": "leaked-secret")"},
        {"not an object", R"(["leaked-secret"])"},
        {"too deep", QByteArray(100, '[') + "\"leaked-secret\"" + QByteArray(100, ']')},
    };
    // The beside file stays valid, so every broken config file must be skipped in its favour.
    write("google_oauth_web_client.json", R"({"client_secret": "beside"})");
    for (const auto& [name, text] : broken) {
        SCOPED_TRACE(name);
        write("config/google_oauth_web_client.json", text);
        test::LogCapture logs;

        EXPECT_EQ(GoogleOAuthConfig::resolveWebClientSecret(folder.path()), "beside");
        const QStringList complaints =
            logs.messages().filter("Could not parse Google OAuth secrets at " +
                                   path("config/google_oauth_web_client.json") + ": ");
        // One complaint per broken file, naming its path.
        EXPECT_EQ(complaints.size(), 1);
        for (const QString& line : logs.messages())
            EXPECT_FALSE(line.contains("leaked-secret")) << line.toStdString();
    }
}

TEST_F(GoogleOAuthConfigTest, WithoutAnyFileTheWarningNamesWhereTheFileGoes)
{
    test::LogCapture logs;

    // With no file the result is empty and the last log entry is a warning naming the config path.
    EXPECT_EQ(GoogleOAuthConfig::resolveWebClientSecret(folder.path()), "");
    ASSERT_FALSE(logs.entries().empty());
    EXPECT_EQ(logs.entries().back().level, LogLevel::warning);
    EXPECT_TRUE(
        logs.entries().back().message.contains(path("config/google_oauth_web_client.json")));
}

} // namespace
} // namespace velmo
