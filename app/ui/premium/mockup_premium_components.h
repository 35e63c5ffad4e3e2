#pragma once

#include "ui/localized_screen.h"
#include "ui/premium/premium_layout.h"
#include "ui/premium/premium_server_picker.h"

#include <functional>
#include <optional>

namespace velmo {

// The picker's two tabs, "Favorites" and "All Services", in the language in force.
class PickerTabs : public SegmentedTabs, public LocalizedScreen {
public:
    PickerTabs(std::function<void(int)> onSelected, int selectedIndex,
               LocalizationHost& localization, QWidget* parent = nullptr);

protected:
    void retranslate(const AppLocalizations& l10n) override;
};

// The picker's search field; without a hint of the caller's, "Search location" in the
// language in force.
class LocationSearchField : public PickerSearchField, public LocalizedScreen {
public:
    LocationSearchField(std::function<void(const QString&)> onChanged, std::optional<QString> hint,
                        LocalizationHost& localization, QWidget* parent = nullptr);

protected:
    void retranslate(const AppLocalizations& l10n) override;

private:
    std::optional<QString> m_hint;
};

// The home header's and the picker's pieces with their default texts; each forwards to the
// builders of PremiumLayout and PremiumServerPicker.
class MockupPremiumComponents {
public:
    MockupPremiumComponents() = delete;

    static HeaderActionButton* headerAction(UiIcon icon, QColor iconColour,
                                            std::function<void()> onTap, QWidget* child = nullptr,
                                            std::function<void()> onLongPress = {});
    static CaptionLabel* sectionLabel(const QWidget* context, const QString& text,
                                      const std::optional<QString>& trailing = std::nullopt);
    static LocationSearchField* searchField(std::function<void(const QString&)> onChanged,
                                            LocalizationHost& localization,
                                            std::optional<QString> hint = std::nullopt);
    static PickerTabs* segmentedTabs(std::function<void(int)> onSelected, int selectedIndex,
                                     LocalizationHost& localization);
};

} // namespace velmo
