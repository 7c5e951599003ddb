/*
 * Login handler group that keeps its own copy of the group context.
 */
#include "cloner/login.h"

namespace tess {

Login::Login(const GroupContext &context) : m_context(context) {}

void Login::OnLoginButtonClick() {}

void Login::OnLogoutButtonClick() {}

} // namespace tess
