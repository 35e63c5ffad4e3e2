#include "gallery.h"

namespace velmo::gallery {

std::vector<Entry> allEntries()
{
    std::vector<Entry> entries;
    for (auto&& list : {foundationEntries(), shellEntries(), settingsKitEntries()})
        entries.insert(entries.end(), list.begin(), list.end());
    return entries;
}

} // namespace velmo::gallery
