#pragma once
// Every test of this program runs in a network namespace of its own, made when the program starts
// and gone when it ends: the server's port 9770 there is nobody else's, and nothing it sends can
// leave the machine. Only loopback is up in it.
// Its Qt application comes from the common test main.
#include <gtest/gtest.h>
