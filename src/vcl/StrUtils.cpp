#include "vcl/StrUtils.h"
