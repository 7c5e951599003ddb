// Labels: threaded
// The demo scenario that scripts/run.sh plays, walked with the real window: collect its
// source magazine, clone every titled item into the member's magazine (the one item whose
// first share the service refuses fails, and the next pass clones it), and find the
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
#include <map>
#include <vector>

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

    // The demo's service refuses the first share of one item: its row fails in the first
    // pass, and the next pass clones it and skips the others.
    const QString retriedGoods = QStringLiteral("39180002");
    const int retriedRow = 2;
    const auto clonePass = [&window] {
        window.groups().cloning.OnCloneButtonClick();
        window.groups().cloning.OnStopButtonClick();
        QTRY_COMPARE_WITH_TIMEOUT(CloneThreadsRunning(), 0, 30000);
    };
    clock::setTimeScale(0.001);
    clonePass();
    for (int row = 0; row < 17; ++row) {
        QCOMPARE(window.items().cell(row, ItemColumn::Status),
                 row == retriedRow ? "克隆失败"_gbk : "克隆成功"_gbk);
    }
    clonePass();
    clock::setTimeScale(1);
    for (int row = 0; row < 17; ++row) {
        QCOMPARE(window.items().cell(row, ItemColumn::Status), "克隆成功"_gbk);
    }

    // Every row's item was shared into the member's magazine exactly once; the refused
    // try came first.
    std::map<QString, std::vector<bool>> triesByGoods;
    for (const std::string &record : standIn.records("create")) {
        const QJsonObject create =
            QJsonDocument::fromJson(QByteArray::fromStdString(record)).object();
        QCOMPARE(create.value(QStringLiteral("groupId")).toString(), QStringLiteral("2024"));
        QCOMPARE(create.value(QStringLiteral("name")).toString(),
                 QString::fromUtf8("我的夏日好物"));
        triesByGoods[create.value(QStringLiteral("goodsId")).toString()].push_back(
            create.value(QStringLiteral("created")).toBool());
    }
    QCOMPARE(triesByGoods.size(), std::size_t(17));
    for (const auto &[goods, tries] : triesByGoods) {
        const std::vector<bool> expected =
            goods == retriedGoods ? std::vector<bool>{false, true} : std::vector<bool>{true};
        QVERIFY2(tries == expected, qPrintable(goods));
    }
}

QTEST_MAIN(DemoRoadTest)
#include "demo_road_qtest.moc"
