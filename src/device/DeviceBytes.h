#pragma once
// The reader/writer's line protocol: its bytes, its commands (each goes out as
// ESC and the letters given here) and the answers they expect.
#include "vcl/System.h"

const char ESC = '\x1b';
const char FS = '\x1c';

// The device's success status: ESC "0", exactly that.
inline const AnsiString SuccessStatus{ESC, '0'};

// The communications check and its answer. The device answers nothing else with
// ESC "y", so the answer also marks where the answers to earlier commands end.
inline const AnsiString CheckCommand = "e";
inline const AnsiString CheckAnswer{ESC, 'y'};
// Start-up settings: the recording density and the leading spaces.
inline const AnsiString SetBpiCommand = "bK";
inline const AnsiString SetLeadingSpacesCommand{'z', '=', '\x16'};
// The coercivity choices, index 0 and 1 of the coercivity radio group.
inline const AnsiString CoercivityLowCommand = "y";
inline const AnsiString CoercivityHighCommand = "x";
// Reading: the first card, then each further one.
inline const AnsiString ReadCommand = "r";
inline const AnsiString ReadNextCommand = "m";
// Stops the command that waits for a card; the device answers nothing to it.
inline const AnsiString AbandonCommand = "a";

// How long the device gets to answer an exchange, in milliseconds.
const unsigned long ExchangeWaitMs = 3000;
const unsigned long LeadingSpacesWaitMs = 2000;
