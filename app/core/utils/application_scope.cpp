/*
 * Collects release functions in a process-wide vector. The first registration hooks releaseAll
 * into Qt's post routines, which run when the application object is destroyed. releaseAll runs the
 * releases latest first and rearms the hook for a later application object.
 */
#include "core/utils/application_scope.h"

#include <QCoreApplication>

#include <utility>
#include <vector>

namespace velmo {

namespace {

std::vector<std::function<void()>>& releases()
{
    static std::vector<std::function<void()>> pending;
    return pending;
}

bool& routineAdded()
{
    static bool added = false;
    return added;
}

bool& ending()
{
    static bool releasing = false;
    return releasing;
}

void releaseAll()
{
    ending() = true;
    auto& pending = releases();
    // What a release registers (an object made while another goes) is released here too.
    while (!pending.empty()) {
        auto release = std::move(pending.back());
        pending.pop_back();
        release();
    }
    // Cleared so that the next atEnd registers the post routine again.
    routineAdded() = false;
    ending() = false;
}

} // namespace

bool ApplicationScope::isEnding()
{
    return ending();
}

void ApplicationScope::atEnd(std::function<void()> release)
{
    releases().push_back(std::move(release));
    if (!routineAdded()) {
        routineAdded() = true;
        qAddPostRoutine(releaseAll);
    }
}

} // namespace velmo
