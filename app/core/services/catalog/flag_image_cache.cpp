/*
 * Loads flag images through three tiers, checked by load in this order: an in-memory QCache of
 * decoded images, a disk copy named by a SHA-256 digest of the trimmed address, and an HTTP fetch.
 * fetchOnce lets every load of one address share a single running fetchInto, through a Completer
 * kept in m_fetches until the first waiter returns. fetchInto writes an accepted body to disk
 * before completing that Completer. The memory budget and each image's cost are both counted in
 * kibibytes.
 */
#include "core/services/catalog/flag_image_cache.h"

#include "core/network/http_client.h"
#include "core/utils/application_scope.h"
#include "core/utils/debug_trace.h"
#include "core/utils/uncaught_errors.h"
#include "platform/private_files.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QImageReader>
#include <QStandardPaths>

namespace velmo {

namespace {

const QString kTraceSource = QStringLiteral("FlagImageCache");

// The size leads and a space ends it, so 64x48 gives "64x48 " followed by the address. The same
// address decoded at two sizes is two separate memory entries.
QString memoryKey(const QString& url, QSize decodeSize)
{
    return QStringLiteral("%1x%2 ").arg(decodeSize.width()).arg(decodeSize.height()) + url;
}

// The address is trimmed before parsing. A relative address, one with no host, or a scheme other
// than http or https gives none, so load neither fetches nor stores it. The scheme is lowercased
// first, so HTTPS also passes.
std::optional<QUrl> fetchableAddress(const QString& url)
{
    const QUrl address(url.trimmed(), QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || address.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return std::nullopt;
    return address;
}

// Only asks the reader whether it recognises a format, without decoding. A body that fails this is
// never written to disk.
bool looksLikeImage(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).canRead();
}

// With a valid, non-empty decode size the reader scales while it decodes, so 32x24 yields a 32x24
// image. Otherwise the image keeps its own size. A failed read gives none.
std::optional<QImage> decode(const QByteArray& bytes, QSize decodeSize)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (decodeSize.isValid() && !decodeSize.isEmpty())
        reader.setScaledSize(decodeSize);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

void store(const QString& path, const QString& folder, const QByteArray& bytes)
{
    try {
        PrivateFiles::ensureFolder(folder);
        PrivateFiles::writeAtomically(path, bytes);
    } catch (...) {
        // The image is still shown from memory; it is fetched again next run.
        debugTrace(QStringLiteral("Flag image not kept on disk: %1")
                       .arg(describeException(std::current_exception())),
                   kTraceSource);
    }
}

// Runs on its own so that every waiter, and none in particular, owns the request.
QCoro::Task<void> fetchInto(FlagImageCacheOptions options, std::shared_ptr<HttpClient> client,
                            QUrl address, QString path, Completer<std::optional<QByteArray>> done)
{
    // Stays empty on a status outside 200 to 299, on a body that is no image, or on any exception.
    // Then every waiter gets none and nothing is written.
    std::optional<QByteArray> body;
    try {
        HttpRequest request;
        request.url = address;
        request.maxBodyBytes = options.maxBodyBytes;
        auto response = co_await client->send(std::move(request));
        if (response.statusCode < 200 || response.statusCode > 299)
            debugTrace(QStringLiteral("Flag image answered %1").arg(response.statusCode),
                       kTraceSource);
        else if (!looksLikeImage(response.body))
            debugTrace(QStringLiteral("Flag image is no image"), kTraceSource);
        else
            body = std::move(response.body);
    } catch (...) {
        debugTrace(QStringLiteral("Flag image not fetched: %1")
                       .arg(describeException(std::current_exception())),
                   kTraceSource);
    }
    // An empty path means no folder is configured, so the body reaches only the waiters.
    if (body && !path.isEmpty())
        store(path, options.folder, *body);
    // Completion comes after the disk write. By the time the waiters resume, a successful write is
    // already on disk.
    done.complete(std::move(body));
}

} // namespace

FlagImageCache::FlagImageCache(FlagImageCacheOptions options, std::shared_ptr<HttpClient> client)
    : m_options(std::move(options)), m_client(client ? std::move(client) : HttpClient::create())
{
    // The cost unit is kibibytes, so the default 32 MiB budget gives a maximum cost of 32768. The
    // floor of 1 keeps a tiny budget from becoming 0.
    m_images.setMaxCost(std::max<qint64>(1, m_options.memoryBudgetBytes / 1024));
}

FlagImageCache::~FlagImageCache() = default;

FlagImageCache& FlagImageCache::shared()
{
    return ApplicationScope::single<FlagImageCache>(
        [] { return std::make_unique<FlagImageCache>(standardOptions()); });
}

FlagImageCacheOptions FlagImageCache::standardOptions()
{
    FlagImageCacheOptions options;
    // When the platform reports no cache location, the folder stays empty and the cache works in
    // memory only.
    const QString root = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (!root.isEmpty())
        options.folder = QDir(root).filePath(QStringLiteral("flag_images"));
    return options;
}

std::optional<QImage> FlagImageCache::cached(const QString& url, QSize decodeSize) const
{
    // QCache keeps ownership of the object it returns, so the image is copied out.
    if (const QImage* image = m_images.object(memoryKey(url, decodeSize)))
        return *image;
    return std::nullopt;
}

QCoro::Task<std::optional<QImage>> FlagImageCache::load(QString url, QSize decodeSize)
{
    const QString key = memoryKey(url, decodeSize);
    if (auto image = cached(url, decodeSize))
        co_return image;
    const auto address = fetchableAddress(url);
    if (!address)
        co_return std::nullopt;

    // The disk copy is decoded again at the requested size, so one file serves every size.
    if (const auto stored = storedCopy(url)) {
        auto image = decode(*stored, decodeSize);
        if (image) {
            remember(key, *image);
            co_return image;
        }
        // A damaged copy is replaced by a fresh one.
        try {
            PrivateFiles::wipe(filePath(url));
        } catch (...) {
            debugTrace(QStringLiteral("Damaged flag image not removed"), kTraceSource);
        }
    }

    // Running fetches are shared by the untrimmed url. Two spellings that trim to the same address
    // run two requests but write the same file.
    const auto bytes = co_await fetchOnce(url, *address);
    if (!bytes)
        co_return std::nullopt;
    // Bytes that passed looksLikeImage can still fail to decode here. Then none is returned and
    // nothing is remembered, though the disk copy was already written.
    auto image = decode(*bytes, decodeSize);
    if (image)
        remember(key, *image);
    co_return image;
}

QCoro::Task<bool> FlagImageCache::precache(QString url, QSize decodeSize)
{
    const auto image = co_await load(std::move(url), decodeSize);
    co_return image.has_value();
}

HomeScreenWarmup::FlagLoader FlagImageCache::loader()
{
    // The loader captures this, so it must not outlive the cache.
    return [this](QString url, QSize decodeSize) { return precache(std::move(url), decodeSize); };
}

QCoro::Task<std::optional<QByteArray>> FlagImageCache::fetchOnce(QString url, QUrl address)
{
    // A fetch already running for this url is joined. Otherwise a new Fetch is registered before
    // the detached task starts, so a load arriving meanwhile finds it.
    auto running = m_fetches.constFind(url);
    Fetch fetch = running != m_fetches.cend() ? *running : Fetch();
    if (running == m_fetches.cend()) {
        m_fetches.insert(url, fetch);
        startDetached(fetchInto(m_options, m_client, std::move(address), filePath(url), fetch),
                      QStringLiteral("flag image fetch"));
    }
    auto bytes = co_await fetch.wait();
    // The first waiter back forgets the finished request, so a failed address can be tried
    // again by a later load.
    const auto finished = m_fetches.find(url);
    // The isCompleted check keeps a later waiter from erasing a newer, still running fetch that
    // another load registered for the same url.
    if (finished != m_fetches.end() && finished->isCompleted())
        m_fetches.erase(finished);
    co_return bytes;
}

std::optional<QByteArray> FlagImageCache::storedCopy(const QString& url) const
{
    const QString path = filePath(url);
    if (path.isEmpty())
        return std::nullopt;
    try {
        return PrivateFiles::read(path);
    } catch (...) {
        debugTrace(QStringLiteral("Flag image copy not read: %1")
                       .arg(describeException(std::current_exception())),
                   kTraceSource);
        return std::nullopt;
    }
}

void FlagImageCache::remember(const QString& key, const QImage& image)
{
    // Cost is the pixel bytes in kibibytes, at least 1. A 64x48 ARGB32 image has 12288 bytes, so
    // its cost is 12.
    const qint64 cost = std::max<qint64>(1, image.sizeInBytes() / 1024);
    // QCache takes ownership of the new copy and may evict older entries to stay within the
    // budget.
    m_images.insert(key, new QImage(image), cost);
}

QString FlagImageCache::filePath(const QString& url) const
{
    if (m_options.folder.isEmpty())
        return {};
    // The hex digest is always 64 characters, so any address maps to a plain file name of fixed
    // length.
    const QByteArray digest =
        QCryptographicHash::hash(url.trimmed().toUtf8(), QCryptographicHash::Sha256).toHex();
    return QDir(m_options.folder).filePath(QString::fromLatin1(digest) + QStringLiteral(".img"));
}

} // namespace velmo
