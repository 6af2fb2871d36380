#include "pelmo/main/LoginModel.h"

#include "pelmo/lib/util/Holders.h"

namespace pelmo {

// Constant-initialised, so it is ready before any other static initialiser can look at it.
constinit LoginModel LoginModel::e;
// Put back as they were at load before each test (tests/support).
PELMO_KEEP(LoginModel::e);

}  // namespace pelmo
