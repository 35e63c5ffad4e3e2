#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace velmo {

class AppEventBus;
class LocalizationHost;
class OverlayHost;
class UrlLauncher;

// What the contact-support dialog works with; the process's when unset.
struct BillingContactSupportParts {
    // Whether an account is signed in, asked when the dialog opens.
    std::function<bool()> isSignedIn;
    AppEventBus* bus = nullptr;
    std::shared_ptr<UrlLauncher> launcher;
    OverlayHost* overlays = nullptr;
};

// The contact-support dialog: the message (or the notice of access an administrator turned
// off), OK, the in-app support inbox for a signed-in account, and the web site's contact page
// for everyone.
class BillingContactSupport {
public:
    static constexpr char route[] = "contact_support";

    using Parts = BillingContactSupportParts;

    // Completes once the dialog has closed.
    static QCoro::Task<void> show(LocalizationHost& localization, QString message = {},
                                  Parts parts = {});
    // The web site's contact page.
    static QUrl contactPage();
};

} // namespace velmo
