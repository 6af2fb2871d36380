// Focus notices live with the pointer notices.
#pragma once

#include "runtime/display/mouse_event.h"
