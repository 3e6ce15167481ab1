#pragma once
// Bytes of the reader/writer's line protocol shared by the link and the frames.
#include "vcl/System.h"

const char ESC = '\x1b';
const char FS = '\x1c';

// The device's success status: ESC "0", exactly that.
inline const AnsiString SuccessStatus{ESC, '0'};
