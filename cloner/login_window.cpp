/*
 * A fixed-size login window whose browser unit starts on the service's login page. The constructor
 * builds the template, fixes the frame, size and place, and the show and move events hold the same
 * outer size.
 */
#include "cloner/login_window.h"

#include "cloner/settings.h"
#include "platform/browser.h"
#include "platform/framework_ui.h"
#include "platform/window_frame.h"
#include "toolkit/qt_text.h"
#include "ui_login_window.h"

namespace tess {

namespace {

// One size serves the fixed size, the centring and both event handlers.
constexpr QSize OuterSize(LoginWindow::OuterWidth, LoginWindow::OuterHeight);

} // namespace

LoginWindow::LoginWindow(const Settings &settings, QWidget *parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::LoginWindow>())
{
    m_ui->setupUi(this);
    // A fixed border with a title bar and a close box only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(OuterSize);
    ui::centreOnScreen(*this, OuterSize);
    const Text startAddress = settings.ServiceBaseUrl + "/user/login";
    // An address that ui::webAddress rejects comes back empty, and the browser is then left
    // without a page.
    if (const QUrl start = ui::webAddress(toQString(startAddress)); !start.isEmpty()) {
        m_ui->超文本浏览框1->setUrl(start);
    }
}

LoginWindow::~LoginWindow() = default;

browser::BrowserView &LoginWindow::browser()
{
    return *m_ui->超文本浏览框1;
}

void LoginWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    ui::keepOuterSize(*this, OuterSize);
}

void LoginWindow::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    ui::keepOuterSize(*this, OuterSize);
}

} // namespace tess
