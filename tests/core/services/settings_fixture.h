/*
 * Test fixtures for code built on the app cache's user preferences: a real JSON preferences file
 * in a temporary folder, wrapped so a test can make a chosen number of the next writes fail. The
 * app cache gets its preferences from the shared wrapper, so setting failingWrites on the
 * fixture's store reaches the code under test directly.
 */
#pragma once

#include "core/services/cache/app_cache_service.h"
#include "core/services/cache/app_cache_user_prefs.h"
#include "platform/json_file_preferences_store.h"
#include "support/fake_clock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace velmo::test {

// A preferences file whose next writes can be made to fail, as a full disk does.
class FailingWritesStore final : public PreferencesStore {
public:
    explicit FailingWritesStore(std::shared_ptr<PreferencesStore> inner) : m_inner(std::move(inner))
    {
    }

    QStringList keys() const override { return m_inner->keys(); }
    std::optional<nlohmann::json> value(const QString& key) const override
    {
        return m_inner->value(key);
    }
    void setValue(const QString& key, const nlohmann::json& value) override
    {
        // Each failing write uses up one count and throws before reaching the file, so
        // failingWrites = 2 fails the next two writes and lets the third through.
        if (failingWrites > 0) {
            --failingWrites;
            throw PreferencesStoreError(QStringLiteral("disk full"));
        }
        m_inner->setValue(key, value);
    }
    void remove(const QString& key) override { m_inner->remove(key); }

    int failingWrites = 0;

private:
    std::shared_ptr<PreferencesStore> m_inner;
};

// The application cache's user preferences over a real preferences file in a temporary folder.
class UserPrefsFixture : public ::testing::Test {
protected:
    // Members initialize in declaration order, so folder exists before store's initializer builds
    // the file path inside it; declaring store above folder would use the folder before it is
    // created.
    UserPrefsFixture()
        : store(std::make_shared<FailingWritesStore>(
              JsonFilePreferencesStore::open(folder.filePath("preferences.json"))))
    {
        CacheEnvironment environment;
        environment.clock = &clock;
        environment.cacheRoot = folder.filePath("cache");
        // The app cache asks for its preferences through this callback and gets the shared failing
        // wrapper, not the inner file store.
        environment.preferences = [this] { return store; };
        appCache = std::make_unique<AppCacheUserPrefs>(environment, AppCacheTimings{});
        appCache->initialize(AppCacheService::cacheConfig(), QStringLiteral("app_cache"));
    }

    QTemporaryDir folder;
    FakeClock clock;
    std::shared_ptr<FailingWritesStore> store;
    std::unique_ptr<AppCacheUserPrefs> appCache;
};

} // namespace velmo::test
