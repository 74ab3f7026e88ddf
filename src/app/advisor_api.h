#pragma once
// The draft advisor as the shell uses it. One include, so that the shell moves from
// the temporary stand-ins to the advisor's own headers in one place.
#include "app/advisor_standins.h"
