#pragma once

#include <QColor>
#include <QString>

#include <array>

namespace velmo {

class AppLocalizations;

enum class VelmoStoryStageKind {
    // The beat's picture is a drawing of the mascot.
    mascot,
    // The beat's picture is a glimpse of a settings screen.
    settingsPeek,
};

// One page of the story.
struct VelmoStoryBeat {
    QColor background;
    QString image;
    VelmoStoryStageKind stage;
    QColor accent;
    // Name the beat's texts; the headline key is also its name in the step reports.
    QString headlineKey;
    QString sublineKey;
};

inline constexpr int velmoStoryBeatCount = 6;

// The six beats in their order.
const std::array<VelmoStoryBeat, velmoStoryBeatCount>& velmoStoryBeats();

// The texts of a beat's key; an unknown key reads as the first beat's.
QString velmoStoryHeadline(const AppLocalizations& l10n, const QString& key);
QString velmoStorySubline(const AppLocalizations& l10n, const QString& key);

} // namespace velmo
