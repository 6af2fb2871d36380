// Entry to the QQ and WeChat platform extensions.
#pragma once

namespace pelmo {

class QQSdkManage {
public:
    static QQSdkManage* getInstance();
    // Prepares the QQ platform extension and the WeChat SDK; without them, nothing happens.
    void init();

private:
    QQSdkManage() = default;
};

}  // namespace pelmo
