#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace velmo {

class PreferencesStore;

// Whether the user takes promotional pushes. Nothing in the application writes the choice.
class MarketingPushPreferencesCache {
public:
    static constexpr const char* optInKey = "marketing_push_opt_in";
    // Opens the store; may throw PreferencesStoreError.
    using StoreSource = std::function<std::shared_ptr<PreferencesStore>()>;

    // True unless the preference says false; a store that cannot be read counts as opted in.
    static bool isOptedIn(const StoreSource& store = {});
};

} // namespace velmo
