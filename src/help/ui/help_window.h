// TForm2, "TAVELON  Help": the manual in five languages, one memo each, with a clickable topic
// list laid over them.
#pragma once
#include <QDialog>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <array>
#include <functional>

#include "help/help.h"

namespace tavelon {

class TForm2 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm2(QWidget* parent = nullptr);

  QPlainTextEdit* MeHelp;   // English
  QPlainTextEdit* Mehilfe;  // German
  QPlainTextEdit* MemoFR;
  QPlainTextEdit* MemoIT;
  QPlainTextEdit* MemoES;
  QListWidget* ListBox1;
  QPushButton* Button1;  // "English"
  QPushButton* BnDeEn;   // "Deutsch"
  QPushButton* BnFR;
  QPushButton* BnIT;
  QPushButton* BnES;
  QPushButton* BnCloseHelp;  // "Back"

  // 0 English, 1 German, 2 French, 3 Italian, 4 Spanish.
  int helpLanguage() const { return language_; }
  const help::Topics& topics() const { return topics_; }
  QPlainTextEdit* memo(int language) const { return memos_[language]; }

  // Called on activation with the dialog (the main window's formtotop).
  std::function<void(QWidget*)> onActivate;

  // Builds the topic list from one memo and brings it to the front.
  void lieshelpfile(QPlainTextEdit* memo);

 public slots:
  void Button1Click();
  void BnDeEnClick();
  void BnFRClick();
  void BnITClick();
  void BnESClick();
  void ListBox1Click(int row);
  void BnCloseHelpClick();

 protected:
  void showEvent(QShowEvent* e) override;
  bool event(QEvent* e) override;

 private:
  void chooseLanguage(int language);

  std::array<QPlainTextEdit*, 5> memos_{};
  help::Topics topics_;
  int language_ = 0;
};

// The text of a manual compiled into the program: "en", "de", "fr", "it" or "es".
QString manualText(const char* language);

}  // namespace tavelon
