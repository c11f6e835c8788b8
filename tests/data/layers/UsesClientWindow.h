#pragma once
#include <string>

#include "client/window/GameWindow.h"
