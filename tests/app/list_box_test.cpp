// The log and server list control: selection, sorted insertion, bounds, mouse,
// keys and Clear, on a shown list so that the viewport has its real size.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <string>
#include <vector>

#include "app/std_controls.h"
#include "platform/exception.h"
#include "support/qt/widget_app.h"

namespace {

// Every row is set to this height in SetUp, so pixel positions map to rows by integer division: y
// = 2 * 12 + 1 = 25 falls in row 2 (pixels 24 to 35) while the list is scrolled to the top.
constexpr int kRowHeight = 12;

// Each test gets a new list that is shown, 200 by 100 pixels, with 12-pixel rows. The test records
// every row it reports as clicked or double-clicked, in order, so a test can compare the whole
// sequence against what it expects.
class ListBoxTest : public ::testing::Test {
 protected:
  // The list is a member, so the application must exist before the fixture does.
  static void SetUpTestSuite() { testing_support::EnsureWidgetApplication(); }

  // The list is shown so that its viewport has a real height for VisibleRows and the scroll bars.
  // The connections only append to the vectors, so a signal that is never emitted leaves its
  // vector empty.
  void SetUp() override {
    list_.SetItemHeight(kRowHeight);
    list_.resize(200, 100);
    list_.show();
    QObject::connect(&list_, &TListBox::clicked, [this](int row) { clicked_.push_back(row); });
    QObject::connect(&list_, &TListBox::itemDoubleClicked,
                     [this](int row) { double_clicked_.push_back(row); });
  }

  void AddLines(int n) {
    for (int i = 0; i < n; ++i) list_.Add("line " + std::to_string(i));
  }
  // Counts only whole rows, because integer division drops a partly visible last row. A viewport
  // 96 pixels high gives 8.
  int VisibleRows() const { return list_.viewport()->height() / kRowHeight; }
  // Tests compare this value with row indices, so it must count rows, not pixels, for their checks
  // to hold.
  int Top() const { return list_.verticalScrollBar()->value(); }

  // Sends a synthetic left-button event straight to the viewport, in viewport coordinates, at x =
  // 10. sendEvent delivers it before returning, so the test can check the selection and the
  // signals on the next line.
  void Mouse(QEvent::Type type, int y) {
    const QPointF pos(10, y);
    QMouseEvent event(type, pos, list_.viewport()->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(list_.viewport(), &event);
  }
  // Key events go to the list itself, not to its viewport.
  void Key(int key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&list_, &event);
  }

  // Constructed with the fixture, before SetUp runs.
  TListBox list_;
  std::vector<int> clicked_;
  std::vector<int> double_clicked_;
};

// ---- Selection ---------------------------------------------------------------------

struct SelectRow {
  // lines are added first. Then selected_before and set are passed to SetItemIndex in turn, and
  // expected is the ItemIndex that must result, with -1 meaning no selection.
  int lines;
  int selected_before;
  int set;
  int expected;
};

class ListBoxSelectTest : public ListBoxTest, public ::testing::WithParamInterface<SelectRow> {};

// A selection is made before the value under test, so an out-of-range index has to clear it, not
// just leave it. For row {3, 1, 3, -1}, selecting 1 and then 3 leaves -1.
TEST_P(ListBoxSelectTest, SetItemIndexSelectsInRangeAndClearsOutside) {
  const SelectRow row = GetParam();
  AddLines(row.lines);
  list_.SetItemIndex(row.selected_before);
  list_.SetItemIndex(row.set);
  EXPECT_EQ(list_.ItemIndex(), row.expected);
}

// Indices outside 0..lines-1 give -1 whether they are negative or one past the end. On an empty
// list even index 0 is out of range.
INSTANTIATE_TEST_SUITE_P(Rows, ListBoxSelectTest,
                         ::testing::Values(SelectRow{3, -1, 0, 0}, SelectRow{3, -1, 2, 2},
                                           SelectRow{3, 1, 3, -1},  // one past the end
                                           SelectRow{3, 1, -1, -1}, SelectRow{3, 1, -7, -1},
                                           SelectRow{0, -1, 0, -1},  // empty list
                                           SelectRow{3, 0, 1, 1}));

// After each selection the row must lie in [Top, Top + VisibleRows). The order jumps down, up, to
// the last row, to the first, and to the middle, so scrolling in both directions is checked.
TEST_F(ListBoxTest, SelectingScrollsTheRowIntoView) {
  AddLines(200);
  ASSERT_GT(VisibleRows(), 1);
  for (int index : {150, 3, 199, 0, 100}) {
    list_.SetItemIndex(index);
    EXPECT_LE(Top(), index) << index;
    EXPECT_LT(index, Top() + VisibleRows()) << index;
  }
}

// The first pass selects -1 + 1 = 0, and each later pass selects the newly added line. At the end
// the view sits at the bottom, and the scroll maximum equals 500 - VisibleRows, so no blank space
// is left below row 499.
TEST_F(ListBoxTest, AppendingAndSelectingTheNewLineFollowsTheEnd) {
  for (int i = 0; i < 500; ++i) {
    list_.Add("line " + std::to_string(i));
    list_.SetItemIndex(list_.ItemIndex() + 1);
  }
  EXPECT_EQ(list_.ItemIndex(), 499);
  EXPECT_EQ(Top(), 500 - VisibleRows());
  EXPECT_EQ(list_.verticalScrollBar()->maximum(), 500 - VisibleRows());
}

// ---- Lines -------------------------------------------------------------------------

struct SortedRow {
  // Lines are added in this order to a sorted list, and Lines() must then equal expected.
  std::vector<std::string> added;
  std::vector<std::string> expected;
};

class ListBoxSortedTest : public ListBoxTest, public ::testing::WithParamInterface<SortedRow> {};

TEST_P(ListBoxSortedTest, SortedListInsertsInOrder) {
  list_.SetSorted(true);
  for (const std::string& line : GetParam().added) list_.Add(line);
  EXPECT_EQ(list_.Lines(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, ListBoxSortedTest,
                         ::testing::Values(SortedRow{{"c", "a", "b"}, {"a", "b", "c"}},
                                           SortedRow{{"time.b", "127.0.0.1", "time.a"},
                                                     {"127.0.0.1", "time.a", "time.b"}},
                                           SortedRow{{"b", "b", "a"}, {"a", "b", "b"}},
                                           SortedRow{{}, {}}));

// Adding "a" puts it before "d", so "d" moves from index 1 to 2. Adding "e" lands after it. The
// selection must follow the line, not keep the number 1.
TEST_F(ListBoxTest, SortedInsertionKeepsTheSelectedLineSelected) {
  list_.SetSorted(true);
  for (const char* line : {"b", "d"}) list_.Add(line);
  list_.SetItemIndex(1);  // "d"
  list_.Add("a");
  list_.Add("e");
  EXPECT_EQ(list_.Items(list_.ItemIndex()), "d");
}

// Turning sorting on reorders the lines already present, and the selected "c" moves from index 0
// to 2.
TEST_F(ListBoxTest, TurningSortingOnSortsTheLinesPresent) {
  for (const char* line : {"c", "a", "b"}) list_.Add(line);
  list_.SetItemIndex(0);  // "c"
  list_.SetSorted(true);
  EXPECT_EQ(list_.Lines(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(list_.ItemIndex(), 2);
}

// Index 2 is the last valid one. Each bad index must throw an Exception whose text ends in that
// index in parentheses. ADD_FAILURE is reached only if no exception is thrown.
TEST_F(ListBoxTest, ItemsOutsideTheLinesThrowsWithTheIndex) {
  AddLines(3);
  EXPECT_EQ(list_.Items(2), "line 2");
  for (int index : {-1, 3, 100}) {
    try {
      list_.Items(index);
      ADD_FAILURE() << "no exception for " << index;
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), "List index out of bounds (" + std::to_string(index) + ")");
    }
  }
}

// Matching ignores case in both directions: "TIME.b" finds "Time.B". A host that is absent gives
// -1.
TEST_F(ListBoxTest, IndexOfIgnoresCase) {
  for (const char* line : {"time.a", "Time.B"}) list_.Add(line);
  EXPECT_EQ(list_.IndexOf("TIME.b"), 1);
  EXPECT_EQ(list_.IndexOf("time.a"), 0);
  EXPECT_EQ(list_.IndexOf("time.c"), -1);
}

// The 400-character line forces a horizontal scroll range. The 101 lines, with 99 selected, force
// vertical scrolling. Clear must reset both ranges, the top, the count and the selection, after
// which index 0 is out of bounds.
TEST_F(ListBoxTest, ClearResetsLinesSelectionAndScrolling) {
  list_.Add(std::string(400, 'x'));
  AddLines(100);
  list_.SetItemIndex(99);
  ASSERT_GT(Top(), 0);
  ASSERT_GT(list_.horizontalScrollBar()->maximum(), 0);
  list_.Clear();
  EXPECT_EQ(list_.Count(), 0);
  EXPECT_EQ(list_.ItemIndex(), -1);
  EXPECT_EQ(Top(), 0);
  EXPECT_EQ(list_.verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(list_.horizontalScrollBar()->maximum(), 0);
  EXPECT_THROW(list_.Items(0), Exception);
}

// The parameter is passed to SetSorted, so each hidden-list check runs once unsorted and once
// sorted.
class ListBoxHiddenTest : public ListBoxTest, public ::testing::WithParamInterface<bool> {};

// Three lines are added while shown, then 1 + 97 more while hidden, for 3 + 1 + 97 = 101 lines.
// The selection of row 99 also happens while hidden.
TEST_P(ListBoxHiddenTest, LinesAddedWhileHiddenAreMeasuredAndScrolledToWhenShown) {
  list_.SetSorted(GetParam());
  AddLines(3);  // measured while shown
  list_.hide();
  // The widest line goes in the middle of a sorted list, at the end of another.
  list_.Add("line 1" + std::string(400, 'x'));
  AddLines(97);
  // Made while hidden, so bringing row 99 into view is checked only after show.
  list_.SetItemIndex(99);
  // Nothing is laid out for a list nobody sees...
  EXPECT_EQ(list_.horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(list_.ItemIndex(), 99);
  list_.show();
  // ...and all of it once it is shown: the widest line, the row count, the selection in view.
  EXPECT_GT(list_.horizontalScrollBar()->maximum(), 0);
  // 101 lines in all, so the last row sits at the bottom of the view when the scroll bar is at its
  // maximum.
  EXPECT_EQ(list_.verticalScrollBar()->maximum(), 101 - VisibleRows());
  EXPECT_LE(Top(), 99);
  EXPECT_GT(Top() + VisibleRows(), 99);
}

INSTANTIATE_TEST_SUITE_P(SortedOrNot, ListBoxHiddenTest, ::testing::Bool());

// Lines, a wide line and a selection made while hidden are all cleared before show. Nothing from
// before Clear may reach the scroll bars once the list is shown.
TEST_F(ListBoxTest, ClearWhileHiddenLeavesNothingToCatchUp) {
  list_.hide();
  list_.Add(std::string(400, 'x'));
  AddLines(100);
  list_.SetItemIndex(99);
  list_.Clear();
  list_.show();
  EXPECT_EQ(list_.horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(list_.verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(Top(), 0);
}

// ---- Mouse and keys ----------------------------------------------------------------

TEST_F(ListBoxTest, PressSelectsTheRowUnderThePointAndEmitsClicked) {
  AddLines(100);
  // With Top 0, y = 25 is row 2. After scrolling, y = 17 is the second visible row, so it reports
  // top + 1. clicked_ holds both rows, in order.
  Mouse(QEvent::MouseButtonPress, 2 * kRowHeight + 1);
  list_.SetItemIndex(60);  // scrolls: rows under the point shift by Top()
  const int top = Top();
  ASSERT_GT(top, 0);
  Mouse(QEvent::MouseButtonPress, kRowHeight + 5);
  EXPECT_EQ(clicked_, (std::vector<int>{2, top + 1}));
  EXPECT_EQ(list_.ItemIndex(), top + 1);
}

// y = 60 is row 5, past the last of 2 lines. The press must neither report a click nor change the
// selection.
TEST_F(ListBoxTest, PressBelowTheLastLineSelectsNothing) {
  AddLines(2);
  list_.SetItemIndex(1);
  Mouse(QEvent::MouseButtonPress, 5 * kRowHeight);
  EXPECT_TRUE(clicked_.empty());
  EXPECT_EQ(list_.ItemIndex(), 1);
}

TEST_F(ListBoxTest, DoubleClickEmitsTheRow) {
  AddLines(3);
  Mouse(QEvent::MouseButtonDblClick, kRowHeight + 1);
  // y = 120 is row 10, past the 3 lines, so only the first double-click, on row 1, reports
  // anything.
  Mouse(QEvent::MouseButtonDblClick, 10 * kRowHeight);  // below the lines
  EXPECT_EQ(double_clicked_, (std::vector<int>{1}));
}

// For the arrow, Home and End keys, expected is the final row. For the page keys it is the start
// row; the page is added to it or taken from it.
struct KeyRow {
  int selected_before;
  int key;
  int expected;
};

class ListBoxKeyTest : public ListBoxTest, public ::testing::WithParamInterface<KeyRow> {};

TEST_P(ListBoxKeyTest, KeysMoveTheSelectionWithinTheLines) {
  AddLines(100);
  list_.SetItemIndex(GetParam().selected_before);
  Key(GetParam().key);
  // With VisibleRows = 8, for example, {10, PageDown} expects 18 and {95, PageDown} expects
  // min(99, 103) = 99. {50, PageUp} expects 42 and {2, PageUp} expects max(0, -6) = 0. Up at 0 and
  // Down at 99 stay put, and -1 with Down selects 0.
  const int page = VisibleRows();
  int expected = GetParam().expected;
  if (GetParam().key == Qt::Key_PageDown) expected = std::min(99, expected + page);
  if (GetParam().key == Qt::Key_PageUp) expected = std::max(0, expected - page);
  EXPECT_EQ(list_.ItemIndex(), expected);
  // A move of the selection by key is reported as a click is; staying put is not.
  if (expected != GetParam().selected_before) {
    EXPECT_EQ(clicked_, (std::vector<int>{expected}));
  } else {
    EXPECT_TRUE(clicked_.empty());
  }
}

// For the page keys, expected is the start row the page is added to or taken from.
INSTANTIATE_TEST_SUITE_P(Rows, ListBoxKeyTest,
                         ::testing::Values(KeyRow{5, Qt::Key_Down, 6}, KeyRow{5, Qt::Key_Up, 4},
                                           KeyRow{0, Qt::Key_Up, 0}, KeyRow{99, Qt::Key_Down, 99},
                                           KeyRow{-1, Qt::Key_Down, 0}, KeyRow{50, Qt::Key_Home, 0},
                                           KeyRow{3, Qt::Key_End, 99},
                                           KeyRow{10, Qt::Key_PageDown, 10},
                                           KeyRow{95, Qt::Key_PageDown, 95},
                                           KeyRow{50, Qt::Key_PageUp, 50},
                                           KeyRow{2, Qt::Key_PageUp, 2}));

}  // namespace
