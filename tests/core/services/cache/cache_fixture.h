#pragma once

#include "core/services/cache/base_cache_service.h"
#include "platform/json_file_preferences_store.h"
#include "support/fake_clock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace velmo::test {

// A cache environment over a preferences file and a cache folder in a temporary folder, on a
// fake clock.
class CacheFixture : public ::testing::Test {
protected:
    CacheFixture() : prefs(JsonFilePreferencesStore::open(folder.filePath("preferences.json"))) {}

    CacheEnvironment environment()
    {
        CacheEnvironment result;
        result.clock = &clock;
        result.cacheRoot = folder.filePath("cache");
        result.preferences = [this] { return prefs; };
        return result;
    }

    // The records of a cache as the preferences store holds them.
    nlohmann::json storedRecords(const QString& serviceName) const
    {
        const auto text = prefs->getString(serviceName + "_cache_metadata");
        return text ? nlohmann::json::parse(text->toStdString()) : nlohmann::json();
    }

    QTemporaryDir folder;
    FakeClock clock;
    std::shared_ptr<JsonFilePreferencesStore> prefs;
};

} // namespace velmo::test
