#include "platform/message_box.h"

#include "platform/codepage.h"
#include "platform/framework_ui.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <memory>
#include <vector>

namespace tess {

namespace {

struct ButtonChoice
{
    int id;
    const char *label; // UTF-8, as the Chinese system labels it
    QMessageBox::ButtonRole role;
};

std::vector<ButtonChoice> buttonsFor(int style)
{
    const ButtonChoice ok{IDOK, "确定", QMessageBox::AcceptRole};
    const ButtonChoice cancel{IDCANCEL, "取消", QMessageBox::RejectRole};
    const ButtonChoice yes{IDYES, "是(&Y)", QMessageBox::YesRole};
    const ButtonChoice no{IDNO, "否(&N)", QMessageBox::NoRole};
    const ButtonChoice abort{IDABORT, "中止(&A)", QMessageBox::RejectRole};
    const ButtonChoice retry{IDRETRY, "重试(&R)", QMessageBox::AcceptRole};
    const ButtonChoice ignore{IDIGNORE, "忽略(&I)", QMessageBox::AcceptRole};
    const ButtonChoice tryAgain{IDTRYAGAIN, "重试(&T)", QMessageBox::AcceptRole};
    const ButtonChoice carryOn{IDCONTINUE, "继续(&C)", QMessageBox::AcceptRole};
    switch (style & 0x0F) {
    case MB_OK:
        return {ok};
    case MB_OKCANCEL:
        return {ok, cancel};
    case MB_ABORTRETRYIGNORE:
        return {abort, retry, ignore};
    case MB_YESNOCANCEL:
        return {yes, no, cancel};
    case MB_YESNO:
        return {yes, no};
    case MB_RETRYCANCEL:
        return {retry, cancel};
    case MB_CANCELTRYCONTINUE:
        return {cancel, tryAgain, carryOn};
    default:
        return {};
    }
}

QMessageBox::Icon iconFor(int style)
{
    switch (style & 0xF0) {
    case MB_ICONSTOP:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

QString fromGbk(std::string_view gbk)
{
    // The system reads these as zero-terminated strings.
    return QString::fromStdU16String(
        codepage::toUtf16(gbk.substr(0, gbk.find('\0')), codepage::Gbk));
}

// Windows lets a box be dismissed only when it has a Cancel button or a lone OK button;
// QMessageBox would otherwise pick an escape button on its own (No, for instance).
class WindowsMessageBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

    void setDismissable(bool dismissable) { m_dismissable = dismissable; }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (!m_dismissable && event->matches(QKeySequence::Cancel)) {
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }

    void closeEvent(QCloseEvent *event) override
    {
        if (!m_dismissable) {
            event->ignore();
            return;
        }
        QMessageBox::closeEvent(event);
    }

private:
    bool m_dismissable = true;
};

int showOnUiThread(QWidget *owner, const QString &text, const QString &caption, int style)
{
    const std::vector<ButtonChoice> choices = buttonsFor(style);
    if (choices.empty())
        return 0;

    // The owner may be destroyed while the box is up, and its children with it.
    auto box = std::make_unique<WindowsMessageBox>(iconFor(style), caption, text,
                                                   QMessageBox::NoButton, owner);
    const QPointer<WindowsMessageBox> alive(box.get());
    box->setWindowModality(owner != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    std::vector<std::pair<QAbstractButton *, int>> ids;
    QAbstractButton *escape = nullptr;
    for (const ButtonChoice &choice : choices) {
        QPushButton *button = box->addButton(QString::fromUtf8(choice.label), choice.role);
        ids.emplace_back(button, choice.id);
        if (choice.id == IDCANCEL || (choices.size() == 1 && choice.id == IDOK))
            escape = button;
    }
    const std::size_t defaultIndex = (style & MB_DEFBUTTON3) != 0   ? 2
                                     : (style & MB_DEFBUTTON2) != 0 ? 1
                                                                    : 0;
    box->setDefaultButton(
        static_cast<QPushButton *>(ids[std::min(defaultIndex, ids.size() - 1)].first));
    box->setEscapeButton(escape);
    box->setDismissable(escape != nullptr);
    // Closed without a choice: what Escape would have chosen.
    int result = escape == nullptr ? 0 : choices.size() == 1 ? IDOK : IDCANCEL;
    QObject::connect(box.get(), &QMessageBox::buttonClicked, box.get(),
                     [&ids, &result](QAbstractButton *clicked) {
                         for (const auto &[button, id] : ids) {
                             if (button == clicked)
                                 result = id;
                         }
                     });

    box->exec();
    if (alive.isNull())
        box.release(); // already deleted with its owner
    return result;
}

} // namespace

int messageBoxA(QWidget *owner, std::string_view gbkText, std::string_view gbkCaption, int style)
{
    // Converted here: the caller's views need not outlive a hop to another thread.
    return messageBoxA(owner, fromGbk(gbkText), fromGbk(gbkCaption), style);
}

int messageBoxA(QWidget *owner, const QString &text, const QString &caption, int style)
{
    if (qobject_cast<QApplication *>(QCoreApplication::instance()) == nullptr)
        return 0;
    const QPointer<QWidget> guardedOwner(owner);
    return ui::callOnUiThread([&] {
               // An owner destroyed meanwhile is left out, as Windows ignores a dead window.
               return showOnUiThread(guardedOwner.data(), text, caption, style);
           })
        .value_or(0); // the program is ending: no box is shown
}

} // namespace tess
