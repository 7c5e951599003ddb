/*
 * Checks the login by searching the service's root page for a marker, and shows the not-logged-in
 * message.
 */
#include "cloner/login_check.h"

#include "cloner/service_interface.h"
#include "cloner/settings.h"
#include "platform/framework_ui.h"
#include "toolkit/gbk_literal.h"
#include "toolkit/http_threaded.h"
#include "toolkit/qt_text.h"

namespace tess {

using namespace literals;

bool IsMemberLoggedIn(const Settings &settings)
{
    Text address = settings.ServiceRootUrl;
    const Text answer = text::fromBytes(HttpRequestWithTimeout(
        address, HttpMethodGet, {}, {}, {}, {}, std::nullopt, nullptr, ConvertFromUtf8));
    // Positions count from 1, so only a match gives a value above zero.
    return text::find(answer, service::LoggedInMarker) > 0;
}

void ShowNotLoggedInMessage()
{
    ui::messageBox(toQString("请先登录美丽说！"_gbk), toQString("提示"_gbk), ui::StyleExclamation);
}

} // namespace tess
