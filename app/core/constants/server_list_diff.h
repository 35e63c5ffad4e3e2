#pragma once

#include <QSet>
#include <QStringList>

namespace velmo {

// How a fetched fleet differs from the previous one, by server identifier. Each list holds an
// identifier once, in the order it was found.
struct ServerListDiff {
    QStringList added;
    QStringList removed;
    // In both fleets with different display fingerprints.
    QStringList changed;

    bool isEmpty() const { return added.isEmpty() && removed.isEmpty() && changed.isEmpty(); }

    // `added`, then the members of `changed` not already in it.
    QStringList addedOrChanged() const
    {
        QStringList result = added;
        const QSet<QString> seen(added.cbegin(), added.cend());
        for (const auto& id : changed)
            if (!seen.contains(id))
                result << id;
        return result;
    }
};

} // namespace velmo
