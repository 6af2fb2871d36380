// The remote version check of the start. Without a configuration server the start goes on at once.
#pragma once

#include <functional>

namespace pelmo {

class CheckFileVersion {
public:
    static CheckFileVersion instance;

    void checkVersion(std::function<void()> callBack = {});

private:
    std::function<void()> checkVersionOkFun;
};

}  // namespace pelmo
