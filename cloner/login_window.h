// The login window: the service's own login page in the browser unit `超文本浏览框1`.
// It has no handlers of its own; every load makes it anew, so it always starts on the
// login page, and the login it leaves behind lives in the cookie store alone.
#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class LoginWindow;
}

namespace tess {

namespace browser {
class BrowserView;
}
struct Settings;

class LoginWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int OuterWidth = 747;
    static constexpr int OuterHeight = 534;

    // Starts loading ServiceBaseUrl + "/user/login" at once.
    explicit LoginWindow(const Settings &settings, QWidget *parent = nullptr);
    ~LoginWindow() override;

    Ui::LoginWindow &units() { return *m_ui; }
    browser::BrowserView &browser();

protected:
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    std::unique_ptr<Ui::LoginWindow> m_ui;
};

} // namespace tess
