#include "pelmo/phoneUtil/CheckFileVersion.h"

namespace pelmo {

CheckFileVersion CheckFileVersion::instance;

void CheckFileVersion::checkVersion(std::function<void()> callBack) {
    if (callBack) checkVersionOkFun = std::move(callBack);
    if (checkVersionOkFun) checkVersionOkFun();
}

}  // namespace pelmo
