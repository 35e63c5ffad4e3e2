#pragma once

#include "ui/localized_screen.h"
#include "ui/settings_kit/kit_parts.h"

#include <QWidget>

#include <functional>
#include <vector>

namespace velmo {

class PremiumSettingsScaffold;
class SettingsPrimaryButton;

// One question that opens to show its answer; it starts closed and opens and closes by
// itself.
class FaqExpansionTile : public QWidget {
public:
    explicit FaqExpansionTile(QWidget* parent = nullptr);
    void setTexts(const QString& question, const QString& answer);

    bool expanded() const { return m_expanded; }
    void toggle();
    QWidget* header() const { return m_header; }
    settings_kit::KitText* question() const { return m_question; }
    settings_kit::KitText* answer() const { return m_answer; }

private:
    bool m_expanded = false;
    settings_kit::InkSurface* m_header;
    settings_kit::KitText* m_question;
    settings_kit::KitIcon* m_chevron;
    settings_kit::KitText* m_answer;
};

// Help & FAQ: the general questions, then the settings and features ones, each group in a
// panel with a thin line between two questions, and a way on to support.
class FaqScreen : public QWidget, public LocalizedScreen {
public:
    static constexpr char route[] = "settings_faq";
    // A question and its answer, as getters of the texts.
    using Text = QString (AppLocalizations::*)() const;
    struct Item {
        Text question;
        Text answer;
    };

    // `buildSupport` builds the support inbox; the account's inbox when unset.
    explicit FaqScreen(LocalizationHost& localization, std::function<QWidget*()> buildSupport = {},
                       QWidget* parent = nullptr);

    static const std::vector<Item>& generalItems();
    static const std::vector<Item>& settingsItems();

    // In the order shown.
    const std::vector<FaqExpansionTile*>& generalTiles() const { return m_general; }
    const std::vector<FaqExpansionTile*>& settingsTiles() const { return m_settings; }
    // The lines between the tiles of each panel, in order.
    const std::vector<QWidget*>& generalDividers() const { return m_generalDividers; }
    const std::vector<QWidget*>& settingsDividers() const { return m_settingsDividers; }
    SettingsPrimaryButton* contactButton() const { return m_contact; }
    PremiumSettingsScaffold* scaffold() const { return m_scaffold; }

    void openSupport();

protected:
    void retranslate(const AppLocalizations& l10n) override;

private:
    QWidget* panel(const std::vector<Item>& items, std::vector<FaqExpansionTile*>& tiles,
                   std::vector<QWidget*>& dividers);

    std::function<QWidget*()> m_buildSupport;
    PremiumSettingsScaffold* m_scaffold;
    settings_kit::KitText* m_headerTitle;
    settings_kit::KitText* m_lede;
    settings_kit::KitText* m_settingsCaption;
    settings_kit::KitText* m_stillStuck;
    SettingsPrimaryButton* m_contact;
    std::vector<FaqExpansionTile*> m_general;
    std::vector<FaqExpansionTile*> m_settings;
    std::vector<QWidget*> m_generalDividers;
    std::vector<QWidget*> m_settingsDividers;
};

} // namespace velmo
