#pragma once
// What assistive technology (screen readers, through MSAA and UI Automation)
// learns of a window beyond what its class tells: Windows' dynamic annotation of
// a standard control, and the events a control raises.
#include <windows.h>

#ifndef EVENT_OBJECT_LIVEREGIONCHANGED
// Declared from Windows 8 on; older systems have no client that listens for it.
#define EVENT_OBJECT_LIVEREGIONCHANGED 0x8019
#endif

// Marks the window as a polite live region. False when the system cannot keep
// the annotation (a system without the annotation service).
bool AnnotateLiveRegion(HWND window);
// Removes the annotations before the window goes.
void ClearAnnotations(HWND window);
// Tells the clients that the live region's content changed, to be read out.
void RaiseLiveRegionChanged(HWND window);
