#pragma once

#include "platform/share_service.h"

#include <vector>

namespace velmo::test {

// Records what the application asked to share.
class RecordingShareService final : public ShareService {
public:
    struct Share {
        QString text;
        QString subject;
    };

    void share(const QString& text, const QString& subject) override
    {
        shares.push_back({text, subject});
    }

    std::vector<Share> shares;
};

} // namespace velmo::test
