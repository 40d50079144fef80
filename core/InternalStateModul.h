#pragma once

// The state-module base class lives in engine/, where engine objects with settings
// derive from it too; core code may include it from either place.
#include "engine/InternalStateModul.h"
