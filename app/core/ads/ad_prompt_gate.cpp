/*
 * Keeps the count in one file-level integer that raise and lower change and activeCount reads.
 */
#include "core/ads/ad_prompt_gate.h"

namespace velmo {

namespace {

int count = 0;

} // namespace

int AdPromptGate::activeCount()
{
    return count;
}

void AdPromptGate::raise()
{
    ++count;
}

void AdPromptGate::lower()
{
    if (count > 0)
        --count;
}

} // namespace velmo
