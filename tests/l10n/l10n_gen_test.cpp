/*
 * Runs the localization generator as a child process against JSON fixtures and checks both what it
 * writes and how it fails. `runGenerator` starts the tool with an output folder and input files,
 * waits up to `kHangLimit`, and returns its exit code with its standard error. The success tests
 * read the generated C++ sources and look for specific emitted fragments. The parameterized suite
 * feeds one broken file pair per case and requires exit code 1, a message naming the file and key,
 * and an output folder with no files in it.
 */
#include "support/qt_printers.h"
#include "support/event_loop_waits.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmo {
namespace {

using test::kHangLimit;

// The generator runs as a build step; a non-zero exit stops the build.
struct GeneratorRun {
    // Starts at -1 so that a value never filled in from the process cannot pass as the success
    // code 0.
    int exitCode = -1;
    QString errors;
};

QString fixture(const QString& relativePath)
{
    // The fixture folder is a compile-time macro joined by literal concatenation, so it must
    // expand to a string literal.
    return QStringLiteral(VELMO_L10N_FIXTURES_DIR "/") + relativePath;
}

GeneratorRun runGenerator(const QString& outputDir, const QStringList& files)
{
    QProcess process;
    // The argument list is `--output <dir>` followed by every input file in order; the first file
    // is the reference the others are checked against.
    process.start(QStringLiteral(VELMO_L10N_GEN_PATH),
                  QStringList{QStringLiteral("--output"), outputDir} + files);
    // These are EXPECTs rather than ASSERTs because gtest's fatal assertions return void and
    // cannot be used in a function that returns a `GeneratorRun`.
    EXPECT_TRUE(process.waitForFinished(int(kHangLimit.count()))) << "the generator did not finish";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    // The exit code and standard error are read only after the wait, so a hung run still yields a
    // result that the caller's checks then reject.
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
}

TEST(L10nGenerator, WritesTheTableForMatchingFilesWithLiteralBraces)
{
    QTemporaryDir output;
    const auto run = runGenerator(output.path(), {fixture(QStringLiteral("en.json")),
                                                  fixture(QStringLiteral("valid/de.json"))});
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();

    QFile german(output.filePath(QStringLiteral("app_localizations_de.cpp")));
    ASSERT_TRUE(german.open(QIODevice::ReadOnly));
    const auto source = QString::fromUtf8(german.readAll());
    // A placeholder turns into its own piece between literal text pieces, joined at run time
    // rather than by string formatting.
    EXPECT_TRUE(source.contains(
        QStringLiteral(R"(joinTextPieces({u"Wiederverbindung mit ", server.toString()}))")));
    // The literal braces of the translation stay as plain text pieces on either side of the count,
    // and the count is formatted with the language code `de`.
    EXPECT_TRUE(source.contains(QStringLiteral(
        R"(joinTextPieces({u"{", LocalizedFormat::count(u"de", count), u"} Server"}))")));
    // These are the shared header, the key list and each language's own files;
    // `app_localizations_de.cpp` was already opened above.
    for (const auto* name :
         {"app_localizations.h", "app_localization_keys.h", "app_localization_keys.cpp",
          "app_localizations_en.h", "app_localizations_en.cpp", "app_localizations_de.h"})
        EXPECT_TRUE(QFile::exists(output.filePath(QString::fromLatin1(name)))) << name;
}

// A counted text gives one wording per plural category of its language; the generated reader
// picks by the count, the last category taking every number no other takes.
TEST(L10nGenerator, WritesAChoiceByPluralCategoryForACountedText)
{
    QTemporaryDir output;
    const auto run = runGenerator(output.path(), {fixture(QStringLiteral("plural/en.json")),
                                                  fixture(QStringLiteral("plural/ar.json")),
                                                  fixture(QStringLiteral("plural/ru.json"))});
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();

    QFile russian(output.filePath(QStringLiteral("app_localizations_ru.cpp")));
    ASSERT_TRUE(russian.open(QIODevice::ReadOnly));
    const auto source = QString::fromUtf8(russian.readAll());
    EXPECT_TRUE(source.contains(QStringLiteral(R"(switch (pluralCategoryOf("ru", count)) {)")))
        << source.toStdString();
    EXPECT_TRUE(source.contains(QStringLiteral("case PluralCategory::one:")));
    EXPECT_TRUE(source.contains(QStringLiteral("case PluralCategory::few:")));
    // Only the categories before the last one get a case label; the last one is emitted as
    // `default`, so it gets no label of its own.
    EXPECT_FALSE(source.contains(QStringLiteral("case PluralCategory::many:")));
    EXPECT_TRUE(source.contains(QStringLiteral("default:")));
}

// Each case pairs a reference file with a translation, and gives a substring that the generator's
// standard error must contain.
struct BrokenCase {
    const char* reference;
    const char* translation;
    const char* expectedMessage;
};

// gtest calls this to show a failing parameter as its two file names instead of a byte dump of the
// struct.
void PrintTo(const BrokenCase& broken, std::ostream* os)
{
    *os << broken.reference << " + " << broken.translation;
}

class L10nGeneratorRejects : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(L10nGeneratorRejects, TheFilesWithAMessageNamingFileAndKey)
{
    const auto& broken = GetParam();
    QTemporaryDir output;
    const auto reference = fixture(QString::fromLatin1(broken.reference));
    const auto translation = fixture(QString::fromLatin1(broken.translation));
    const auto run = runGenerator(output.path(), {reference, translation});

    // The code must be exactly 1, not just any non-zero value, which would also cover a crash.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains(QString::fromUtf8(broken.expectedMessage)))
        << run.errors.toStdString();
    // Every input must be checked before anything is written, so one bad key leaves the folder
    // without a single partial table.
    EXPECT_TRUE(QDir(output.path()).isEmpty(QDir::Files)) << "no table is written";
}

INSTANTIATE_TEST_SUITE_P(
    BrokenFiles, L10nGeneratorRejects,
    ::testing::Values(
        BrokenCase{"en.json", "missing_key/de.json",
                   R"(missing_key/de.json: error: key "reconnectingTo": missing)"},
        BrokenCase{"en.json", "extra_key/de.json",
                   R"(extra_key/de.json: error: key "disconnected": extra key)"},
        BrokenCase{
            "en.json", "renamed_argument/de.json",
            R"(renamed_argument/de.json: error: key "reconnectingTo": placeholder {host} is not an argument)"},
        BrokenCase{
            "en.json", "missing_argument/de.json",
            R"(missing_argument/de.json: error: key "reconnectingTo": argument {server} is missing)"},
        BrokenCase{
            "en.json", "repeated_argument/de.json",
            R"(repeated_argument/de.json: error: key "reconnectingTo": argument {server} appears more than once)"},
        BrokenCase{
            "en.json", "unbalanced_brace/de.json",
            R"(unbalanced_brace/de.json: error: key "reconnectingTo": unbalanced or unknown brace)"},
        BrokenCase{"en.json", "lone_closing_brace/de.json",
                   R"(lone_closing_brace/de.json: error: key "reconnectingTo": unbalanced brace)"},
        BrokenCase{"en.json", "empty_text/de.json",
                   R"(empty_text/de.json: error: key "connected": the text is empty)"},
        BrokenCase{"en.json", "repeated_key/de.json",
                   R"(repeated_key/de.json: error: key "connected": appears more than once)"},
        BrokenCase{
            "en.json", "declaration_in_translation/de.json",
            R"(declaration_in_translation/de.json: error: key "@reconnectingTo": argument declarations belong in en.json only)"},
        BrokenCase{
            "undeclared_argument/en.json", "valid/de.json",
            R"(undeclared_argument/en.json: error: key "reconnectingTo": placeholder {server} is not an argument)"},
        BrokenCase{
            "unknown_kind/en.json", "valid/de.json",
            R"(unknown_kind/en.json: error: key "@reconnectingTo": argument {server} has kind "string")"},
        BrokenCase{
            "plural/en.json", "plural_missing_form/ru.json",
            R"(plural_missing_form/ru.json: error: key "referralsCount": plural form "few" is missing)"},
        // Russian "one" is also 21, 31, ...: the count must show.
        BrokenCase{
            "plural/en.json", "plural_count_left_out/ru.json",
            R"(plural_count_left_out/ru.json: error: key "referralsCount": form "one": argument {count} is missing)"},
        BrokenCase{"plural/en.json", "valid/de.json",
                   R"(valid/de.json: error: key "referralsCount": missing)"}),
    [](const ::testing::TestParamInfo<BrokenCase>& testCase) {
        // gtest needs each case name to be unique and made only of letters, digits and
        // underscores. The folder part of the translation path gives that: "missing_key/de.json"
        // becomes "missing_key".
        QString name = QString::fromLatin1(testCase.param.translation);
        // Three cases share "valid/de.json" as the translation. The two with a broken reference
        // take the reference's folder instead, for example "unknown_kind", while the plural case
        // keeps "valid".
        if (testCase.param.translation == std::string_view("valid/de.json") &&
            testCase.param.reference != std::string_view("plural/en.json"))
            name = QString::fromLatin1(testCase.param.reference);
        // `section` with indexes 0 and 0 keeps only the text before the first slash.
        return name.section(u'/', 0, 0).toStdString();
    });

} // namespace
} // namespace velmo
