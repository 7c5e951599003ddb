// The one helper that answers modal boxes: it answers the box it is given, and a box
// that never comes, or one its answer leaves open, fails the test instead of hanging.
#include "testing/support/box_answerer.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using tess::testing::BoxAnswerer;
using tess::testing::BoxAnswererFor;

TEST(BoxAnswerer, ClicksTheButtonOfTheStepAndNotesWhatTheBoxShowed)
{
    // One step, which clicks the button whose text is "Cancel".
    BoxAnswerer answerer(QStringList{QStringLiteral("Cancel")});
    QMessageBox box(QMessageBox::Warning, QStringLiteral("caption"), QStringLiteral("text"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    // The step names its button by text, so the button is given that text outright and does not
    // depend on its default label.
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("Cancel"));

    EXPECT_EQ(box.exec(), QMessageBox::Cancel);
    EXPECT_EQ(answerer.answered(), 1);
    EXPECT_EQ(answerer.seen().title, QStringLiteral("caption"));
    EXPECT_EQ(answerer.seen().text, QStringLiteral("text"));
    EXPECT_EQ(answerer.seen().icon, QMessageBox::Warning);
    EXPECT_EQ(answerer.seen().buttons.size(), 2);
    // One step, after which the box was no longer open.
    EXPECT_EQ(answerer.seen().openAfterStep, std::vector<bool>{false});
}

TEST(BoxAnswerer, ABoxThatNeverComesFailsTheTestAfterTheWatchdog)
{
    // Passes only if the block records a nonfatal failure whose message contains the given text.
    EXPECT_NONFATAL_FAILURE(
        {
            const BoxAnswererFor<QMessageBox> answerer([](QMessageBox &) {}, 1, 50ms);
            QTest::qWait(300);
        },
        "waited 50 ms for 1 box(es) of class QMessageBox; 0 came");
}

TEST(BoxAnswerer, ABoxItsAnswerLeavesOpenIsClosedAndFailsTheTest)
{
    EXPECT_NONFATAL_FAILURE(
        {
            const BoxAnswererFor<QMessageBox> answerer([](QMessageBox &) {}, 1, 200ms);
            QMessageBox box(QMessageBox::Warning, QStringLiteral("caption"),
                            QStringLiteral("left open"), QMessageBox::Ok);
            box.exec(); // returns only because the watchdog closes it
        },
        "still up after its answer");
}

TEST(BoxAnswerer, ABoxThatNeverComesFailsTheTestWhenTheAnswererGoes)
{
    // With no count or timeout given, one box is expected, and the failure is recorded when the
    // answerer is destroyed.
    EXPECT_NONFATAL_FAILURE({ const BoxAnswererFor<QMessageBox> answerer([](QMessageBox &) {}); },
                            "expected 1 box(es) of class QMessageBox to come and be closed; 0 did");
}

} // namespace
