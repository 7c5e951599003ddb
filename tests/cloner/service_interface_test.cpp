#include "cloner/service_interface.h"
#include "toolkit/qt_text.h"

#include <gtest/gtest.h>

namespace tess {
namespace {

// The markers that are not ASCII must be the GBK form of the service's texts, since
// answers are converted to GBK before they are searched.
TEST(ServiceInterface, NonAsciiMarkersAreTheGbkFormOfTheServicesTexts)
{
    const struct
    {
        std::string_view gbk;
        const char *utf8;
    } cases[] = {
        {service::LoggedInMarker, "设置账号"},
        {service::MobileTitleBefore, "手机淘宝网-商品详情-"},
        {service::MobileTitleAfter, ",点击还有更多精彩"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(toQString(c.gbk), QString::fromUtf8(c.utf8));
    }
}

} // namespace
} // namespace tess
