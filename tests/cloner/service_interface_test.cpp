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
        {service::LoggedInMarker, "\xE8\xAE\xBE\xE7\xBD\xAE\xE8\xB4\xA6\xE5\x8F\xB7"}, // 设置账号
        {service::MobileTitleBefore,
         "\xE6\x89\x8B\xE6\x9C\xBA\xE6\xB7\x98\xE5\xAE\x9D\xE7\xBD\x91-"
         "\xE5\x95\x86\xE5\x93\x81\xE8\xAF\xA6\xE6\x83\x85-"}, // 手机淘宝网-商品详情-
        {service::MobileTitleAfter, ",\xE7\x82\xB9\xE5\x87\xBB\xE8\xBF\x98\xE6\x9C\x89\xE6\x9B\xB4"
                                    "\xE5\xA4\x9A\xE7\xB2\xBE\xE5\xBD\xA9"}, // ,点击还有更多精彩
    };
    for (const auto &c : cases) {
        EXPECT_EQ(toQString(c.gbk), QString::fromUtf8(c.utf8));
    }
}

} // namespace
} // namespace tess
