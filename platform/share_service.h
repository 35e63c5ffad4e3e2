#pragma once

#include <QString>

namespace velmo {

// Hands a text (a referral link, an invitation) to the user to pass on. Returns at once.
class ShareService {
public:
    virtual ~ShareService() = default;
    virtual void share(const QString& text, const QString& subject) = 0;
};

} // namespace velmo
