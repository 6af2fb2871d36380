// The login state of the player.
#pragma once

#include "pelmo/main/LoginVO.h"

namespace pelmo {

class LoginModel {
public:
    static LoginModel e;  // the single instance, made when the program loads

    bool isTempUser = false;  // a guest known only by the device id
    LoginVO loginvo;
};

}  // namespace pelmo
