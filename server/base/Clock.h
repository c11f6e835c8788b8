#pragma once
// The server's rooms read the time through the clock both programs share.
#include "protocol/wire/Clock.h"
