// The help window: the manuals are compiled in, every manual parses into topics, and a topic
// click selects in the memo of the chosen language.
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "help/ui/help_window.h"

namespace tavelon {

TEST(HelpWindow, EveryManualParsesAndOpensWithItsTitle) {
  for (const char* lang : {"en", "de", "fr", "it", "es"}) {
    const QString text = manualText(lang);
    ASSERT_FALSE(text.isEmpty()) << lang;
    const auto topics = help::lieshelpfile(help::manualLines(text.toStdString()));
    ASSERT_GE(topics.titles.size(), 2u) << lang;
    EXPECT_EQ(topics.titles[0].rfind("[==>] T A V E L O N", 0), 0u) << lang;
  }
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

}  // namespace tavelon
