// Login window and logout: the two buttons of the main window's login row.
#pragma once

#include "cloner/group_context.h"

namespace tess {

class Login
{
public:
    explicit Login(const GroupContext &context);

    // Shows a new LoginWindow modally, owned by the main window; returns once it is closed.
    void OnLoginButtonClick();
    // Ends the service's login (GET ServiceBaseUrl + "/user/logout", answer unread), then
    // shows the login window as OnLoginButtonClick does.
    void OnLogoutButtonClick();

private:
    GroupContext m_context;
};

} // namespace tess
