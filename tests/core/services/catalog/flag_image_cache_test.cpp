#include "core/services/catalog/flag_image_cache.h"
#include "support/api_stand_in.h"
#include "support/test_images.h"
#include "support/run_task.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace velmo {
namespace {

using test::ApiStandIn;
using test::pngOf;
using test::StandInAnswer;

// Answers 200 as image/png whatever the bytes are, so the garbage and empty bodies below arrive
// with an image type.
StandInAnswer image(const QByteArray& bytes)
{
    return StandInAnswer::text(200, bytes, "image/png");
}

// Returns the permission bits, masked with 07777 to drop the file-type bits, or -1 when lstat
// fails; lstat reports a symbolic link's own mode rather than its target's.
int modeOf(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777)
                                                                    : -1;
}

class FlagImageCacheTest : public ::testing::Test {
protected:
    FlagImageCacheOptions options() const
    {
        FlagImageCacheOptions result;
        // The folder is not created here; the memory-only test checks that it still does not exist
        // afterwards.
        result.folder = QDir(m_root.path()).filePath("flags");
        return result;
    }
    QString url(const QString& path) const { return m_standIn.url(path).toString(); }
    QStringList storedFiles() const
    {
        // Hidden files are listed too, so a stray dot-file would also break the single-file
        // checks.
        return QDir(options().folder).entryList(QDir::Files | QDir::Hidden);
    }

    QTemporaryDir m_root;
    ApiStandIn m_standIn;
    // A plain 60×40 red image, so any requested size should be red at its centre.
    const QByteArray m_png = pngOf({60, 40}, Qt::red);
};

TEST_F(FlagImageCacheTest, FetchesDecodesAtTheAskedSizeAndKeepsAPrivateCopy)
{
    m_standIn.route("GET", "/images/flags/de.png", image(m_png));
    FlagImageCache cache(options());
    const QString address = url("/images/flags/de.png");

    // {28, 20} asks for a scaled decode, while the empty size at the next load asks for the
    // natural 60×40.
    const auto flag = test::runTask(cache.load(address, {28, 20}));
    ASSERT_TRUE(flag);
    EXPECT_EQ(flag->size(), QSize(28, 20));
    EXPECT_EQ(flag->pixelColor(14, 10), QColor(Qt::red));
    const auto natural = test::runTask(cache.load(address, {}));
    ASSERT_TRUE(natural);
    EXPECT_EQ(natural->size(), QSize(60, 40));

    // Both sizes are now in memory: no further request, shown at once.
    ASSERT_TRUE(cache.cached(address, {28, 20}));
    // The loader callable answers from memory here, since the hit count below stays at 1.
    EXPECT_TRUE(test::runTask(cache.loader()(address, {28, 20})));
    // Each size is cached separately: 56×40 was never decoded, so it is not held.
    EXPECT_FALSE(cache.cached(address, {56, 40}));
    EXPECT_EQ(m_standIn.hits("GET", "/images/flags/de.png"), 1);

    const QStringList files = storedFiles();
    ASSERT_EQ(files.size(), 1);
    // A hex digest can hold "de" by chance; the address's own path must not show.
    EXPECT_FALSE(files.first().contains("de.png")) << "the file name is a digest of the address";
    // 64 hex characters plus ".img" makes 68.
    EXPECT_EQ(files.first().size(), 64 + 4) << "a SHA-256 in hex and \".img\"";
    EXPECT_EQ(modeOf(options().folder), 0700);
    // The folder is expected at 0700 and the file at 0600: owner only.
    EXPECT_EQ(modeOf(QDir(options().folder).filePath(files.first())), 0600);
}

TEST_F(FlagImageCacheTest, EveryWaiterSharesOneRequest)
{
    Completer<void> gate;
    // The gate holds the answer until completed, so all three loads start while the one request is
    // still open.
    m_standIn.route("GET", "/images/flags/fr.png", image(m_png).heldUntil(gate));
    FlagImageCache cache(options());
    const QString address = url("/images/flags/fr.png");

    auto first = test::launch(cache.load(address, {28, 20}));
    auto second = test::launch(cache.load(address, {56, 40}));
    auto third = test::launch(cache.load(address, {28, 20}));
    // The gate is released only once exactly one hit is seen, proving that the later loads joined
    // it.
    ASSERT_TRUE(
        test::waitUntil([&] { return m_standIn.hits("GET", "/images/flags/fr.png") == 1; }));
    gate.complete();
    // Waiting on the last launched load only; the first two must be done by then.
    ASSERT_TRUE(test::waitUntil([&] { return third.isCompleted(); }));

    ASSERT_TRUE(first.isCompleted() && second.isCompleted());
    ASSERT_TRUE(first.get() && second.get() && third.get());
    EXPECT_EQ(first.get()->size(), QSize(28, 20));
    EXPECT_EQ(second.get()->size(), QSize(56, 40));
    EXPECT_EQ(m_standIn.hits("GET", "/images/flags/fr.png"), 1);
}

TEST_F(FlagImageCacheTest, BadAnswersAndAddressesFailWithoutAKeptCopy)
{
    QByteArray padded = m_png;
    // Still a decodable image, but too large to be a flag.
    padded.append(QByteArray(1024 * 1024, '\0'));
    // One route per failure kind: a 404, a non-image body, an empty body, an oversized body and a
    // 500.
    m_standIn.route("GET", "/missing.png", StandInAnswer::empty(404));
    m_standIn.route("GET", "/garbage.png", image("<html>not an image</html>"));
    m_standIn.route("GET", "/empty.png", image({}));
    m_standIn.route("GET", "/huge.png", image(padded));
    m_standIn.route("GET", "/error.png", StandInAnswer::empty(500));
    FlagImageCache cache(options());

    for (const char* path :
         {"/missing.png", "/garbage.png", "/empty.png", "/huge.png", "/error.png"}) {
        EXPECT_FALSE(test::runTask(cache.load(url(path), {28, 20}))) << path;
        // Each bad answer is fetched exactly once: no retry within a load.
        EXPECT_EQ(m_standIn.hits("GET", path), 1) << path;
    }
    // The request count is taken before the address loop, so any fetch caused by these addresses
    // would show up.
    const int asked = int(m_standIn.requests().size());
    for (const QString& address :
         {QString(), QString("   "), QString("de.png"), QString("/images/flags/de.png"),
          "ftp://127.0.0.1:" + QString::number(m_standIn.port()) + "/images/flags/de.png",
          QString("file:///etc/hostname"), QString("http:///nohost.png")})
        EXPECT_FALSE(test::runTask(cache.load(address, {28, 20}))) << address.toStdString();
    EXPECT_EQ(m_standIn.requests().size(), asked) << "only http and https addresses are fetched";
    EXPECT_TRUE(storedFiles().isEmpty());
}

TEST_F(FlagImageCacheTest, AFailureIsNotRememberedForTheNextLoad)
{
    // The first answer is a 404 and the second the image, so the second load succeeds only if the
    // failure was not kept.
    m_standIn.script("GET", "/images/flags/it.png", {StandInAnswer::empty(404), image(m_png)});
    FlagImageCache cache(options());
    const QString address = url("/images/flags/it.png");

    EXPECT_FALSE(test::runTask(cache.load(address, {28, 20})));
    EXPECT_TRUE(test::runTask(cache.load(address, {28, 20})));
    EXPECT_EQ(m_standIn.hits("GET", "/images/flags/it.png"), 2);
}

TEST_F(FlagImageCacheTest, AFreshCacheUsesTheDiskCopyAndReplacesADamagedOne)
{
    m_standIn.route("GET", "/images/flags/es.png", image(m_png));
    const QString address = url("/images/flags/es.png");
    {
        // Each scope destroys its cache, so the second instance has only the disk copy to go on.
        FlagImageCache first(options());
        ASSERT_TRUE(test::runTask(first.load(address, {28, 20})));
    }
    {
        FlagImageCache second(options());
        // 30×20 was never decoded before; it comes from the disk copy, as the hit count of 1
        // shows.
        const auto flag = test::runTask(second.load(address, {30, 20}));
        ASSERT_TRUE(flag);
        EXPECT_EQ(flag->size(), QSize(30, 20));
        EXPECT_EQ(m_standIn.hits("GET", "/images/flags/es.png"), 1);
    }

    const QString stored = QDir(options().folder).filePath(storedFiles().value(0));
    QFile damaged(stored);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write("broken");
    damaged.close();

    // The damaged file no longer decodes, so the load refetches, raising hits to 2, and rewrites
    // the copy byte for byte.
    FlagImageCache third(options());
    ASSERT_TRUE(test::runTask(third.load(address, {28, 20})));
    EXPECT_EQ(m_standIn.hits("GET", "/images/flags/es.png"), 2);
    QFile repaired(stored);
    ASSERT_TRUE(repaired.open(QIODevice::ReadOnly));
    EXPECT_EQ(repaired.readAll(), m_png);
}

TEST_F(FlagImageCacheTest, WithoutAFolderImagesStayInMemoryOnly)
{
    m_standIn.route("GET", "/images/flags/pl.png", image(m_png));
    // Default options have no folder, so nothing may be written to disk.
    FlagImageCache cache(FlagImageCacheOptions{});
    EXPECT_TRUE(test::runTask(cache.load(url("/images/flags/pl.png"), {28, 20})));
    EXPECT_FALSE(QFileInfo::exists(options().folder));
}

} // namespace
} // namespace velmo
