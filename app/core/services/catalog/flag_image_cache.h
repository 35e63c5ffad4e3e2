#pragma once

#include "core/services/home/home_screen_warmup.h"
#include "core/utils/async_utils.h"

#include <QByteArray>
#include <QCache>
#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace velmo {

class HttpClient;

struct FlagImageCacheOptions {
    // Where fetched images are kept between runs; empty keeps them in memory only.
    QString folder;
    // A flag is a few kilobytes; anything this large is not one.
    qint64 maxBodyBytes = 1024 * 1024;
    // Decoded images held in memory, by their pixel bytes.
    qint64 memoryBudgetBytes = 32 * 1024 * 1024;
};

// The process's network image cache for flags: decoded images in memory by address and decode
// size, the fetched files in the per-user cache folder (0600 in a 0700 folder, named by a
// digest of the address), and one request per address however many wait for it. Only http and
// https addresses are fetched; an error status, a body over the limit or one that does not
// decode is a failure, which is not remembered, so a later load tries again.
class FlagImageCache {
public:
    explicit FlagImageCache(FlagImageCacheOptions options,
                            std::shared_ptr<HttpClient> client = nullptr);
    ~FlagImageCache();
    FlagImageCache(const FlagImageCache&) = delete;
    FlagImageCache& operator=(const FlagImageCache&) = delete;

    // The one cache of the process, its files under the per-user cache folder.
    static FlagImageCache& shared();
    static FlagImageCacheOptions standardOptions();

    // The image when it is already decoded at this size, so a view can show it at once.
    std::optional<QImage> cached(const QString& url, QSize decodeSize) const;
    // From memory, else the disk copy, else the network. An empty or invalid decode size keeps
    // the image's own size. None when the image cannot be had.
    QCoro::Task<std::optional<QImage>> load(QString url, QSize decodeSize);
    // Loads and keeps the image; whether it could.
    QCoro::Task<bool> precache(QString url, QSize decodeSize);
    // What the home screen's flag warm-up loads through.
    HomeScreenWarmup::FlagLoader loader();

private:
    using Fetch = Completer<std::optional<QByteArray>>;

    QCoro::Task<std::optional<QByteArray>> fetchOnce(QString url, QUrl address);
    std::optional<QByteArray> storedCopy(const QString& url) const;
    void remember(const QString& key, const QImage& image);
    QString filePath(const QString& url) const;

    FlagImageCacheOptions m_options;
    std::shared_ptr<HttpClient> m_client;
    QCache<QString, QImage> m_images;
    QHash<QString, Fetch> m_fetches;
};

} // namespace velmo
