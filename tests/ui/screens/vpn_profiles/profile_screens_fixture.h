#pragma once

#include "ui/navigation/overlay_host.h"
#include "ui/screens/auth/account_screens_fixture.h"
#include "ui/screens/vpn_profiles/vpn_profile_sheet.h"

namespace velmo::test {

// The account screens' fixture with the root's overlays for the profile sheets.
class ProfileScreensFixture : public AccountScreensFixture {
protected:
    ProfileScreensFixture() : overlays(new OverlayHost(&window))
    {
        overlays->makeCurrent();
        window.show();
    }

    VpnProfileSheetContext sheets() { return {overlays, snacks, localization.get()}; }

    // The open sheet of that kind, once the overlays show it.
    template <typename Sheet>
    Sheet* openSheet()
    {
        Sheet* sheet = nullptr;
        waitUntil(
            [&] { return (sheet = dynamic_cast<Sheet*>(overlays->topContent())) != nullptr; });
        return sheet;
    }

    // A tap on the barrier above the sheet.
    void tapBarrier()
    {
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
    }

    OverlayHost* overlays;
};

} // namespace velmo::test
