// The page host: pages added hidden, one shown at a time.
#include <QWidget>

#include <gtest/gtest.h>

#include "settings/ui/dialogpagehost.h"

namespace {

// Drives the host with plain widgets that also count their OnInitDialog calls, which shows that
// adding a page initialises it once, before it is ever shown. The tests depend on the order owner,
// pages, show: without an owner nothing is added, and the current index stays -1 until a valid
// ShowPage.
class CountingPage : public QWidget, public HostedPage {
public:
    void OnInitDialog() override { ++initialised; }
    int initialised = 0;
};

TEST(PageHost, NothingIsAddedBeforeTheOwnerIsSet) {
    DialogPageHost host;
    QWidget page;
    host.AddPage(&page, QRect(), 105);
    EXPECT_EQ(host.PageCount(), 0);
    host.ShowPage(0);
    EXPECT_EQ(host.GetCurrentIndex(), -1);
}

TEST(PageHost, PagesAreAddedHiddenAndShownOneAtATime) {
    QWidget owner;
    owner.resize(300, 200);
    // isVisible() is true only while the ancestors are shown as well, so the checks on the pages
    // need a shown owner.
    owner.show();
    DialogPageHost host;
    host.SetOwner(&owner);
    // Not deleted here: AddPage makes owner the parent, and Qt deletes children with their parent.
    auto* first = new CountingPage;
    auto* second = new CountingPage;
    host.AddPage(first, QRect(1, 2, 30, 40), 105);
    host.AddPage(second, QRect(), 106);
    ASSERT_EQ(host.PageCount(), 2);
    EXPECT_EQ(first->parentWidget(), &owner);
    EXPECT_EQ(first->initialised, 1);
    EXPECT_EQ(first->geometry(), QRect(1, 2, 30, 40));
    EXPECT_EQ(host.TemplateId(1), 106u);
    EXPECT_EQ(host.GetCurrentIndex(), -1);
    EXPECT_FALSE(first->isVisible());
    EXPECT_FALSE(second->isVisible());

    host.ShowPage(1);
    EXPECT_EQ(host.GetCurrentIndex(), 1);
    EXPECT_TRUE(second->isVisible());
    EXPECT_FALSE(first->isVisible());

    host.ShowPage(0);
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(second->isVisible());

    // The current page again stays shown; bad indexes change nothing.
    host.ShowPage(0);
    EXPECT_TRUE(first->isVisible());
    host.ShowPage(-1);
    host.ShowPage(2);
    EXPECT_EQ(host.GetCurrentIndex(), 0);
    EXPECT_TRUE(first->isVisible());
}

}  // namespace
