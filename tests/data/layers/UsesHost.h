#pragma once
#include "server/host/ServerHost.h"
