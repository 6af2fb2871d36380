#include "pelmo/phoneUtil/QQSdkManage.h"

namespace pelmo {

QQSdkManage* QQSdkManage::getInstance() {
    static QQSdkManage* instance = new QQSdkManage();
    return instance;
}

void QQSdkManage::init() {}

}  // namespace pelmo
