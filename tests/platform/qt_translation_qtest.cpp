// Qt's own texts that the member meets, the file dialog's and an edit box's context menu,
// are English until the program's start installs Qt's Chinese translation, and Chinese
// after it; so are the file dialog's sizes, dates and file types.
#include "platform/framework_ui.h"
#include "platform/qt_translation.h"
#include "testing/support/box_answerer.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeDatabase>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <map>
#include <memory>

namespace {

// Source literals are UTF-8, so the Chinese expectations go through fromUtf8 to become correct
// QStrings.
QString u(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// The texts of an edit box's context menu, separators left out.
QStringList editMenuTexts()
{
    QLineEdit box;
    box.setText(QStringLiteral("text"));
    // The caller owns the menu that createStandardContextMenu returns, so unique_ptr deletes it.
    const std::unique_ptr<QMenu> menu(box.createStandardContextMenu());
    QStringList texts;
    for (const QAction *action : menu->actions()) {
        if (!action->isSeparator()) {
            // Drops the shortcut part after the tab, so "&Copy\tCtrl+C" is compared as "&Copy".
            texts.append(action->text().section(QLatin1Char('\t'), 0, 0));
        }
    }
    return texts;
}

// The texts of Qt's own open-file dialog: its labels and its buttons.
QStringList fileDialogTexts()
{
    QFileDialog dialog;
    // Qt's own widget dialog is needed; a native one would have no QLabel or button children to
    // read.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    QStringList texts;
    for (const QLabel *label : dialog.findChildren<QLabel *>()) {
        if (!label->text().isEmpty()) {
            texts.append(label->text());
        }
    }
    // The dialog's button box is expected to exist; its buttons give "Open" and "Cancel" in this
    // mode.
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
    void theFileDialogsListSpeaksChinese();
};

// QtTest runs slots in declaration order, so this one runs before any installation. Its English
// checks come first to prove that the later Chinese texts are the install's doing.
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

void QtTranslationTest::theFileDialogsListSpeaksChinese()
{
    // Installing again must also succeed, and it sets the default locale to Chinese (China), which
    // the formatting comparisons below rely on.
    QVERIFY(tess::ui::installQtTranslation());
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    QCOMPARE(QLocale(), chinese);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // One folder and two files of 500 and 5000 bytes give the list three rows.
    QVERIFY(QDir(folder.path()).mkdir(u("sub")));
    for (const auto &[name, size] : {std::pair{"a.h", 500}, std::pair{"b.h", 5000}}) {
        QFile file(folder.filePath(u(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
    }
    // Name -> size, type, date as the dialog's list shows them.
    std::map<QString, QStringList> rows;
    // The handler reads the list and then rejects the dialog, so open returns an empty result.
    tess::testing::BoxAnswererFor<QFileDialog> reader([&rows](QFileDialog &dialog) {
        const auto *view = dialog.findChild<QTreeView *>();
        const QAbstractItemModel *list = view != nullptr ? view->model() : nullptr;
        if (list != nullptr &&
            QTest::qWaitFor([&] { return list->rowCount(view->rootIndex()) == 3; })) {
            for (int row = 0; row < 3; ++row) {
                QStringList texts;
                for (int column = 0; column < 4; ++column) {
                    texts << list->index(row, column, view->rootIndex()).data().toString();
                }
                // Column 0, the name, becomes the key; size, type and date remain as values 0 to
                // 2.
                rows[texts.takeFirst()] = texts;
            }
        }
        dialog.reject();
    });
    tess::ui::FileDialogUnit unit;
    unit.setInitialDirectory(folder.path());
    QVERIFY(unit.open(nullptr).isEmpty());

    QCOMPARE(rows.size(), std::size_t(3));
    QCOMPARE(rows[u("a.h")].value(0), u("500 字节"));
    // 5000 bytes must match the locale's traditional 1024-based format with two decimals, not the
    // IEC form checked next.
    QCOMPARE(rows[u("b.h")].value(0),
             chinese.formattedDataSize(5000, 2, QLocale::DataSizeTraditionalFormat));
    QVERIFY2(!rows[u("b.h")].value(0).contains(u("KiB")), qPrintable(rows[u("b.h")].value(0)));
    QCOMPARE(rows[u("sub")].value(1), u("文件夹"));
    // shared-mime-info's own name for a C header, in Chinese.
    QCOMPARE(rows[u("a.h")].value(1),
             QMimeDatabase().mimeTypeForFile(folder.filePath(u("a.h"))).comment());
    // The MIME comment must actually be translated, not merely equal to whatever the database
    // returns.
    QVERIFY2(rows[u("a.h")].value(1) != u("C header"), qPrintable(rows[u("a.h")].value(1)));
    const QDateTime modified = QFileInfo(folder.filePath(u("a.h"))).lastModified();
    QCOMPARE(rows[u("a.h")].value(2), chinese.toString(modified, QLocale::ShortFormat));
}

// Creates the application object and runs the private slots in order.
QTEST_MAIN(QtTranslationTest)
#include "qt_translation_qtest.moc"
