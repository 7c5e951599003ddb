#include "cloner/login.h"

#include "cloner/login_window.h"
#include "cloner/settings.h"
#include "platform/framework_ui.h"
#include "toolkit/http_sync.h"

#include <QPointer>
#include <memory>

namespace tess {

Login::Login(const GroupContext &context) : m_context(context) {}

void Login::OnLoginButtonClick()
{
    QWidget &owner = m_context.units.window;
    auto window = std::make_unique<LoginWindow>(m_context.settings, &owner);
    const QPointer<LoginWindow> alive(window.get());
    ui::loadModal(*window, &owner);
    if (!alive) {
        // Its owner went first and took it along.
        (void)window.release();
    }
}

void Login::OnLogoutButtonClick()
{
    // The answer's Set-Cookie lines end the login in the cookie store; nothing else of it
    // matters, and a failure is not reported.
    Text url = m_context.settings.ServiceBaseUrl + "/user/logout";
    (void)HttpRequestSync(url);
    OnLoginButtonClick();
}

} // namespace tess
