/*
 * Localized wrappers for the server picker's tabs and search field, plus static builders that
 * either forward to PremiumLayout or construct these wrappers. Each wrapper binds itself to a
 * LocalizationHost in its constructor and resets its texts in retranslate.
 */
#include "ui/premium/mockup_premium_components.h"

#include "l10n/app_localizations.h"

namespace velmo {

// The tabs are built with no labels; they get their labels only from retranslate.
PickerTabs::PickerTabs(std::function<void(int)> onSelected, int selectedIndex,
                       LocalizationHost& localization, QWidget* parent)
    : SegmentedTabs({{}, std::move(onSelected), selectedIndex}, parent)
{
    bindLocalization(*this, localization);
}

void PickerTabs::retranslate(const AppLocalizations& l10n)
{
    // The order of this list fixes which index means which tab: 0 is favorites and 1 is all
    // services.
    setLabels({l10n.favorites(), l10n.allServices()});
}

LocationSearchField::LocationSearchField(std::function<void(const QString&)> onChanged,
                                         std::optional<QString> hint,
                                         LocalizationHost& localization, QWidget* parent)
    : PickerSearchField({hint.value_or(QString()), std::move(onChanged)}, parent),
      m_hint(std::move(hint))
{
    bindLocalization(*this, localization);
}

void LocationSearchField::retranslate(const AppLocalizations& l10n)
{
    // A hint the caller gave, even an empty one, is kept through language changes; only a missing
    // hint follows the language.
    if (!m_hint)
        setHint(l10n.searchLocation());
}

HeaderActionButton* MockupPremiumComponents::headerAction(UiIcon icon, QColor iconColour,
                                                          std::function<void()> onTap,
                                                          QWidget* child,
                                                          std::function<void()> onLongPress)
{
    // The argument order differs from PremiumLayout::headerAction: here the child comes before
    // onLongPress, so both can take defaults.
    return PremiumLayout::headerAction(std::move(icon), iconColour, std::move(onTap),
                                       std::move(onLongPress), child);
}

CaptionLabel* MockupPremiumComponents::sectionLabel(const QWidget* context, const QString& text,
                                                    const std::optional<QString>& trailing)
{
    return PremiumLayout::sectionLabel(context, text, trailing);
}

LocationSearchField*
MockupPremiumComponents::searchField(std::function<void(const QString&)> onChanged,
                                     LocalizationHost& localization, std::optional<QString> hint)
{
    // The field is created without a parent, so the caller must place it or own it.
    return new LocationSearchField(std::move(onChanged), std::move(hint), localization);
}

PickerTabs* MockupPremiumComponents::segmentedTabs(std::function<void(int)> onSelected,
                                                   int selectedIndex,
                                                   LocalizationHost& localization)
{
    return new PickerTabs(std::move(onSelected), selectedIndex, localization);
}

} // namespace velmo
