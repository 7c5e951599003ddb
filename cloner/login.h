// Login window and logout.
#pragma once

#include "cloner/group_context.h"

namespace tess {

class Login
{
public:
    explicit Login(const GroupContext &context);

    void OnLoginButtonClick();
    void OnLogoutButtonClick();

private:
    GroupContext m_context;
};

} // namespace tess
