// Labels: threaded
// The demo scenario that scripts/run.sh plays, walked with the real window: collect its
// source magazine, clone every titled item into the member's magazine, and find the
// stand-in's record of creates matching the rows.
#include "cloner/cloning.h"
#include "cloner/groups.h"
#include "cloner/item_list.h"
#include "cloner/main_window.h"
#include "cloner/settings.h"
#include "cloner/state.h"
#include "platform/clock.h"
#include "platform/cookie_store.h"
#include "testing/support/standin.h"
#include "toolkit/gbk_literal.h"
#include "ui_main_window.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

using namespace tess;

class DemoRoadTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void collectThenCloneEveryTitledItem();
};

void DemoRoadTest::collectThenCloneEveryTitledItem()
{
    QFile file(QStringLiteral(TESSARINE_SOURCE_DIR "/testing/demo_scenario.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    testing::StandIn standIn(file.readAll().toStdString());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    cookies::CookieStore::instance()->setFilePath(
        std::filesystem::path(folder.path().toStdString()) / "cookies.txt");
    cookies::Cookie login;
    login.domain = "127.0.0.1";
    login.name = "MEILISHUO_GLOBAL_KEY";
    login.value = "tessarine-member";
    QVERIFY(cookies::CookieStore::instance()->set(login));

    Settings settings = defaultSettings();
    settings.ServiceBaseUrl = standIn.baseUrl();
    settings.ServiceRootUrl = standIn.baseUrl() + "/";
    settings.MarketplaceItemUrl = standIn.baseUrl() + "/";
    settings.MarketplaceMobileItemUrl = standIn.baseUrl() + "/";
    ClonerState state;
    MainWindow window(state, settings);
    window.units().编辑框_原杂志ID->setText(QStringLiteral("100"));
    window.units().编辑框_杂志ID->setText(QStringLiteral("2024"));

    window.groups().collector.OnCollectButtonClick();
    // Twenty items, three of them without a title.
    QCOMPARE(window.items().rowCount(), 17);
    QCOMPARE(window.items().cell(16, ItemColumn::Number), Text("17"));

    clock::setTimeScale(0.001);
    window.groups().cloning.OnCloneButtonClick();
    window.groups().cloning.OnStopButtonClick();
    QTRY_COMPARE_WITH_TIMEOUT(CloneThreadsRunning(), 0, 30000);
    clock::setTimeScale(1);

    const std::vector<std::string> creates = standIn.records("create");
    QCOMPARE(creates.size(), std::size_t(17));
    for (int row = 0; row < 17; ++row) {
        QCOMPARE(window.items().cell(row, ItemColumn::Status), "克隆成功"_gbk);
        const QJsonObject create =
            QJsonDocument::fromJson(
                QByteArray::fromStdString(creates.at(static_cast<std::size_t>(row))))
                .object();
        QCOMPARE(create.value(QStringLiteral("groupId")).toString(), QStringLiteral("2024"));
        QCOMPARE(create.value(QStringLiteral("name")).toString(),
                 QString::fromUtf8("我的夏日好物"));
    }
}

QTEST_MAIN(DemoRoadTest)
#include "demo_road_qtest.moc"
