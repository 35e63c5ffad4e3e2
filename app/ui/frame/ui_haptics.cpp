/*
 * Keeps one process-wide handler in a function-local static and forwards each haptic request to it
 * when one is set. The UiHaptics coroutines map control events to a kind, play it synchronously
 * and then complete.
 */
#include "ui/frame/ui_haptics.h"

namespace velmo {

namespace {

PlatformHaptics::Handler& handler()
{
    static PlatformHaptics::Handler installed;
    return installed;
}

} // namespace

void PlatformHaptics::setHandler(Handler newHandler)
{
    handler() = std::move(newHandler);
}

void PlatformHaptics::request(HapticKind kind)
{
    if (handler())
        handler()(kind);
}

QCoro::Task<void> UiHaptics::toggle()
{
    play(HapticKind::selectionClick);
    co_return;
}

QCoro::Task<void> UiHaptics::selection()
{
    play(HapticKind::selectionClick);
    co_return;
}

QCoro::Task<void> UiHaptics::longPress()
{
    play(HapticKind::lightImpact);
    co_return;
}

void UiHaptics::play(HapticKind kind)
{
    try {
        PlatformHaptics::request(kind);
    } catch (...) {
        // A haptic that fails is simply not felt.
    }
}

} // namespace velmo
