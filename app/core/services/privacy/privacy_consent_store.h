#pragma once

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace velmo {

class PreferencesStore;

// The user's answers to the privacy notice, kept in the preferences store, and their effect on
// the log files and analytics. Holds nothing itself: every object reads the same store.
class PrivacyConsentStore {
public:
    // Opens the store; may throw PreferencesStoreError.
    using StoreSource = std::function<std::shared_ptr<PreferencesStore>()>;

    // Over PreferencesStore::shared().
    PrivacyConsentStore();
    explicit PrivacyConsentStore(StoreSource store);
    virtual ~PrivacyConsentStore() = default;

    static PrivacyConsentStore& instance();

    // Unreadable or mistyped preferences read as absent.
    bool hasShownNotice() const;
    bool allowAnalytics() const;
    bool allowFileLogs() const;

    // Analytics counts only once the notice was answered, and is allowed unless refused.
    static bool resolvedAnalyticsEnabled(const PreferencesStore& store);
    // File logs are allowed unless refused, answered or not.
    static bool resolvedFileLogsEnabled(const PreferencesStore& store);

    // These throw PreferencesStoreError when a choice cannot be stored; applying a stored
    // choice to the logger and analytics never fails. The three answers to the notice can be
    // watched or held by a test's store.
    virtual QCoro::Task<void> acceptAll();
    virtual QCoro::Task<void> rejectOptional();
    virtual QCoro::Task<void> saveCustom(bool analyticsAllowed, bool fileLogsAllowed);
    QCoro::Task<void> applyChoices(bool analyticsAllowed, bool fileLogsAllowed, bool accepted);
    QCoro::Task<void> setAnalyticsEnabled(bool enabled);
    QCoro::Task<void> setFileLogsEnabled(bool enabled);

private:
    std::optional<bool> readFlag(const char* key) const;
    void writeFlag(const char* key, bool value);

    StoreSource m_store;
};

} // namespace velmo
