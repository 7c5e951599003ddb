// The login check that the collection and the clone button make before they start.
#pragma once

namespace tess {

struct Settings;

// Requests the service's home page (through the shared cookie store, waiting with the
// threaded request); true when it holds "设置账号", which it shows only to a member who
// is logged in. A failed request counts as not logged in.
bool IsMemberLoggedIn(const Settings &settings);

// The message box "请先登录美丽说！".
void ShowNotLoggedInMessage();

} // namespace tess
