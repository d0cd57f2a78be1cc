// The help window: the manuals are compiled in, every manual parses into topics, and a topic
// click selects in the memo of the chosen language.
#include <gtest/gtest.h>
#include <QApplication>
#include <QTest>
#include <QTextBlock>

#include <regex>

#include "help/ui/help_window.h"

namespace tavelon {

TEST(HelpWindow, EveryManualParsesAndOpensWithItsTitle) {
  const std::regex title(R"(\[==>\] T A V E L O N .*\b20\d\d-\d\d-\d\d\b.*)");
  for (const char* lang : {"en", "de", "fr", "it", "es"}) {
    const QString text = manualText(lang);
    ASSERT_FALSE(text.isEmpty()) << lang;
    const std::vector<std::string> lines = help::manualLines(text.toStdString());
    const auto topics = help::lieshelpfile(lines);
    ASSERT_GE(topics.titles.size(), 12u) << lang << ": a real manual, not a stub";
    // The first line is the title topic, with the spaced product title and the manual's date.
    EXPECT_EQ(topics.titles[0], lines[0]) << lang;
    EXPECT_TRUE(std::regex_match(lines[0], title)) << lang << ": " << lines[0];
    // Every later topic follows a separator line of underscores (a blank line may lie between).
    for (size_t i = 1; i < lines.size(); ++i) {
      if (lines[i].rfind("[==>] ", 0) != 0) continue;
      size_t j = i - 1;
      while (j > 0 && lines[j].empty()) --j;
      EXPECT_TRUE(lines[j].size() >= 20 && lines[j].find_first_not_of('_') == std::string::npos)
          << lang << ": no separator before " << lines[i];
    }
    // The topic table holds 16-bit positions: the whole text must fit, or later jumps wrap.
    size_t total = 0;
    for (const std::string& l : lines) total += l.size() + 2;
    EXPECT_LT(total + 66, 65536u) << lang;
  }
  EXPECT_EQ(help::lieshelpfile(help::manualLines(manualText("en").toStdString())).titles.size(),
            72u);
}

TEST(HelpWindow, TopicClickSelectsInTheChosenLanguage) {
  TForm2 w;
  EXPECT_EQ(w.windowTitle(), "TAVELON  Help");
  EXPECT_EQ(w.BnDeEn->text(), "Deutsch");
  EXPECT_EQ(w.helpLanguage(), 0);
  ASSERT_GE(w.ListBox1->count(), 2);
  w.ListBox1Click(0);
  QTextCursor c = w.MeHelp->textCursor();
  EXPECT_EQ(c.selectionStart(), 66);
  EXPECT_EQ(c.selectionEnd() - c.selectionStart(), w.ListBox1->item(0)->text().size());

  QTest::mouseClick(w.BnDeEn, Qt::LeftButton);
  EXPECT_EQ(w.helpLanguage(), 1);
  EXPECT_EQ(w.ListBox1->item(0)->text().toStdString(), w.topics().titles[0]);
  w.ListBox1Click(1);
  EXPECT_EQ(w.Mehilfe->textCursor().selectionStart(), w.topics().positions[1]);
  EXPECT_FALSE(w.MeHelp->textCursor().hasSelection() &&
               w.MeHelp->textCursor().selectionStart() == w.topics().positions[1]);
}

TEST(HelpWindow, AJumpShowsTheTopicLineAtTheTopOfTheMemo) {
  TForm2 w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  const int last = w.ListBox1->count() - 1;
  // Topics with at least a page of text after them (the last ones end the document).
  for (int k : {last - 12, 1, last / 2}) {
    w.ListBox1Click(k);
    QApplication::processEvents();
    const QTextBlock top = w.MeHelp->cursorForPosition(QPoint(4, 4)).block();
    EXPECT_EQ(top.text(), w.ListBox1->item(k)->text()) << k;
    // The selection itself stays where the topic table puts it.
    EXPECT_EQ(w.MeHelp->textCursor().selectionStart(), w.topics().positions[k]) << k;
  }
}

}  // namespace tavelon
