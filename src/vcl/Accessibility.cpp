/*
 * Puts a polite live-region property on a window's client object, takes it off again, and raises
 * the WinEvent that reports a content change. The two annotation functions create the COM service
 * for one call and release it on return, so no COM state is kept between calls. Raising the event
 * needs no COM.
 */
#include "vcl/Accessibility.h"

#include <initguid.h>
#include <oleacc.h>

namespace {

// UI Automation's LiveSetting property and its "polite" value (UIAutomationCore.h).
DEFINE_GUID(LiveSettingProperty, 0xc12bcd8e, 0x2a8e, 0x4950, 0x8a, 0xe7, 0x36, 0x25, 0x11, 0x1d, 0x58, 0xeb);
const LONG LivePolite = 1;

// The annotation service on this thread's apartment, for one call.
class PropertyServices {
public:
    PropertyServices() : FCom(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {
        CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                         reinterpret_cast<void**>(&FServices));
    }
    ~PropertyServices() {
        if (FServices) FServices->Release();
        // S_FALSE, for a thread already initialised, counts as success and needs its own
        // CoUninitialize; a failure such as RPC_E_CHANGED_MODE must not be balanced. The interface
        // is released first, while COM is still up.
        if (SUCCEEDED(FCom)) CoUninitialize();
    }
    PropertyServices(const PropertyServices&) = delete;
    PropertyServices& operator=(const PropertyServices&) = delete;
    IAccPropServices* operator->() const { return FServices; }
    explicit operator bool() const { return FServices != nullptr; }

private:
    HRESULT FCom;
    IAccPropServices* FServices = nullptr;
};

}  // namespace

bool AnnotateLiveRegion(HWND window) {
    PropertyServices services;
    if (!services) return false;
    VARIANT polite{};
    polite.vt = VT_I4;
    polite.lVal = LivePolite;
    return SUCCEEDED(services->SetHwndProp(window, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                                           LiveSettingProperty, polite));
}

void ClearAnnotations(HWND window) {
    PropertyServices services;
    if (!services) return;
    MSAAPROPID live = LiveSettingProperty;
    services->ClearHwndProps(window, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, &live, 1);
}

void RaiseLiveRegionChanged(HWND window) {
    NotifyWinEvent(EVENT_OBJECT_LIVEREGIONCHANGED, window, OBJID_CLIENT, CHILDID_SELF);
}
