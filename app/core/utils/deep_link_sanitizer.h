#pragma once

#include <QString>

namespace velmo {

class DeepLinkSanitizer {
public:
    // The target of a deep link without its query, fragment and user information, fit to be
    // reported: "velmo://promo/summer?c=1#x" gives "velmo://promo/summer". Blank gives "",
    // a link that does not parse "invalid".
    static QString analyticsTarget(const QString& link);
};

} // namespace velmo
