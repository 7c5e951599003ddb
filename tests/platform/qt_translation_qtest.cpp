// Qt's own texts that the member meets, the file dialog's and an edit box's context menu,
// are English until the program's start installs Qt's Chinese translation, and Chinese
// after it.
#include "platform/qt_translation.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <memory>

namespace {

QString u(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// The texts of an edit box's context menu, separators left out.
QStringList editMenuTexts()
{
    QLineEdit box;
    box.setText(QStringLiteral("text"));
    const std::unique_ptr<QMenu> menu(box.createStandardContextMenu());
    QStringList texts;
    for (const QAction *action : menu->actions()) {
        if (!action->isSeparator()) {
            texts.append(action->text().section(QLatin1Char('\t'), 0, 0));
        }
    }
    return texts;
}

// The texts of Qt's own open-file dialog: its labels and its buttons.
QStringList fileDialogTexts()
{
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    QStringList texts;
    for (const QLabel *label : dialog.findChildren<QLabel *>()) {
        if (!label->text().isEmpty()) {
            texts.append(label->text());
        }
    }
    for (const QAbstractButton *button :
         dialog.findChild<QDialogButtonBox *>()->findChildren<QAbstractButton *>()) {
        texts.append(button->text());
    }
    return texts;
}

} // namespace

class QtTranslationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void qtsOwnTextsTurnChineseOnceInstalled();
};

void QtTranslationTest::qtsOwnTextsTurnChineseOnceInstalled()
{
    // Without the translation (the rows below are not there by chance).
    QVERIFY2(editMenuTexts().contains(QStringLiteral("&Copy")),
             qPrintable(editMenuTexts().join(u("|"))));
    QVERIFY2(fileDialogTexts().contains(QStringLiteral("Look in:")),
             qPrintable(fileDialogTexts().join(u("|"))));

    QVERIFY(tess::ui::installQtTranslation());

    const QStringList menu = editMenuTexts();
    for (const char *text : {"撤消(&U)", "复制(&C)", "粘贴(&P)", "全选"}) {
        QVERIFY2(menu.contains(u(text)), qPrintable(menu.join(u("|")) + u(" lacks ") + u(text)));
    }
    const QStringList dialog = fileDialogTexts();
    for (const char *text : {"查找范围：", "文件名称(&N)：", "打开(&O)", "取消"}) {
        QVERIFY2(dialog.contains(u(text)),
                 qPrintable(dialog.join(u("|")) + u(" lacks ") + u(text)));
    }
}

QTEST_MAIN(QtTranslationTest)
#include "qt_translation_qtest.moc"
