#include "gallery.h"

#include <QVBoxLayout>

namespace velmo::gallery {

void fill(QWidget& window, QWidget* content)
{
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}

std::vector<Entry> allEntries()
{
    std::vector<Entry> entries;
    for (auto&& list : {foundationEntries(), shellEntries(), settingsKitEntries(), entryEntries(),
                        connectEntries()})
        entries.insert(entries.end(), list.begin(), list.end());
    return entries;
}

} // namespace velmo::gallery
