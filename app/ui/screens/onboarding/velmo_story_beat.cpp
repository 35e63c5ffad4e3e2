/*
 * Defines the six story beats and maps each beat's key to its localized headline and subline.
 * velmoStoryBeats builds its table once, on the first call. Each beat gets the brand blue as both
 * background and accent, and its key serves as both its headline key and its subline key. textsOf
 * finds the pair of AppLocalizations getters for a key, and velmoStoryHeadline and
 * velmoStorySubline call the matching getter on the given localizations.
 */
#include "ui/screens/onboarding/velmo_story_beat.h"

#include "ui/theme/premium_ui_tokens.h"

#include "l10n/app_localizations.h"

namespace velmo {

namespace {

// Fills the fields in the struct's declared order: background, image, stage, accent, headline key,
// subline key. For example, "pain" yields headlineKey and sublineKey both equal to "pain".
VelmoStoryBeat beat(const char* key, VelmoStoryStageKind stage, const char* image)
{
    const QString name = QString::fromLatin1(key);
    return {PremiumUiTokens::brandBlue,
            QString::fromLatin1(image),
            stage,
            PremiumUiTokens::brandBlue,
            name,
            name};
}

} // namespace

const std::array<VelmoStoryBeat, velmoStoryBeatCount>& velmoStoryBeats()
{
    using K = VelmoStoryStageKind;
    // A function-local static, so the array is built on the first call and the same reference is
    // returned afterwards.
    static const std::array<VelmoStoryBeat, velmoStoryBeatCount> beats = {
        beat("pain", K::mascot, ":/assets/onboarding/mascot/sleepy.svg"),
        beat("curate", K::mascot, ":/assets/onboarding/mascot/alert.svg"),
        beat("switch", K::mascot, ":/assets/onboarding/mascot/wink.svg"),
        beat("steward", K::mascot, ":/assets/onboarding/mascot/default.svg"),
        beat("adguard", K::settingsPeek, ":/assets/onboarding/adguard_onboarding.svg"),
        beat("support", K::settingsPeek, ":/assets/onboarding/support_onboarding.svg"),
    };
    return beats;
}

namespace {

// Pairs a beat key with pointers to the two AppLocalizations getters that produce that beat's
// texts in the current language.
struct BeatTexts {
    const char16_t* key;
    QString (AppLocalizations::*headline)() const;
    QString (AppLocalizations::*subline)() const;
};

// The first beat's texts stand for an unknown key.
const BeatTexts& textsOf(const QString& key)
{
    using L = AppLocalizations;
    // The keys must match the names passed to beat() in velmoStoryBeats, or those beats fall back
    // to the first entry.
    static const std::array<BeatTexts, velmoStoryBeatCount> table = {{
        {u"pain", &L::velmoOnboardingPainHeadline, &L::velmoOnboardingPainSubline},
        {u"curate", &L::velmoOnboardingCurateHeadline, &L::velmoOnboardingCurateSubline},
        {u"switch", &L::velmoOnboardingSwitchHeadline, &L::velmoOnboardingSwitchSubline},
        {u"steward", &L::velmoOnboardingStewardHeadline, &L::velmoOnboardingStewardSubline},
        {u"adguard", &L::velmoOnboardingAdguardHeadline, &L::velmoOnboardingAdguardSubline},
        {u"support", &L::velmoOnboardingSupportHeadline, &L::velmoOnboardingSupportSubline},
    }};
    // A linear search over six entries. Comparing through QStringView avoids building a QString
    // for each key.
    for (const BeatTexts& texts : table)
        if (key == QStringView(texts.key))
            return texts;
    return table.front();
}

} // namespace

QString velmoStoryHeadline(const AppLocalizations& l10n, const QString& key)
{
    // Calls the chosen getter on l10n through its member pointer, so the text follows l10n's
    // language.
    return (l10n.*textsOf(key).headline)();
}

QString velmoStorySubline(const AppLocalizations& l10n, const QString& key)
{
    return (l10n.*textsOf(key).subline)();
}

} // namespace velmo
