#include "pelmo/main/LoginModel.h"

namespace pelmo {

// Constant-initialised, so it is ready before any other static initialiser can look at it.
constinit LoginModel LoginModel::e;

}  // namespace pelmo
