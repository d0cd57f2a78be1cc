// The help window: memos filled from the manuals compiled in as resources, the topic list built
// from the markers, a click selects the topic's line in the memo.
#include "help/ui/help_window.h"

#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

// The manuals live in a static library: their resources are registered on first use.
static void initManualResources() { Q_INIT_RESOURCE(manuals); }

namespace tavelon {

QString manualText(const char* language) {
  static const bool registered = (initManualResources(), true);
  (void)registered;
  QFile f(QString(":/manuals/manual_%1.txt").arg(language));
  if (!f.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(f.readAll());
}

namespace {

QPlainTextEdit* makeMemo(QWidget* parent, const char* name, const char* language) {
  auto* m = new QPlainTextEdit(parent);
  m->setObjectName(name);
  m->setGeometry(0, 0, 609, 633);
  QFont font("Verdana");
  font.setPixelSize(15);
  m->setFont(font);
  m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  m->setReadOnly(true);
  m->setPlainText(manualText(language));
  return m;
}

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption, int x) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  b->setGeometry(x, 650, 96, 32);
  b->setAutoDefault(false);
  return b;
}

}  // namespace

TForm2::TForm2(QWidget* parent) : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
  setObjectName("Form2");
  setWindowTitle("TAVELON  Help");
  setFixedSize(888, 702);
  setAttribute(Qt::WA_ShowWithoutActivating);
  MeHelp = makeMemo(this, "MeHelp", "en");
  Mehilfe = makeMemo(this, "Mehilfe", "de");
  MemoFR = makeMemo(this, "MemoFR", "fr");
  MemoIT = makeMemo(this, "MemoIT", "it");
  MemoES = makeMemo(this, "MemoES", "es");
  memos_ = {MeHelp, Mehilfe, MemoFR, MemoIT, MemoES};
  ListBox1 = new QListWidget(this);
  ListBox1->setObjectName("ListBox1");
  ListBox1->setGeometry(0, 0, 609, 633);
  QFont font("Verdana");
  font.setPixelSize(15);
  ListBox1->setFont(font);
  Button1 = makeButton(this, "Button1", "English", 8);
  BnDeEn = makeButton(this, "BnDeEn", "Deutsch", 112);
  BnFR = makeButton(this, "BnFR", "Francais", 216);
  BnIT = makeButton(this, "BnIT", "Italiano", 320);
  BnES = makeButton(this, "BnES", QString::fromUtf8("Español"), 424);
  BnCloseHelp = makeButton(this, "BnCloseHelp", "Back", 640);

  connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
  connect(BnDeEn, &QPushButton::clicked, this, &TForm2::BnDeEnClick);
  connect(BnFR, &QPushButton::clicked, this, &TForm2::BnFRClick);
  connect(BnIT, &QPushButton::clicked, this, &TForm2::BnITClick);
  connect(BnES, &QPushButton::clicked, this, &TForm2::BnESClick);
  connect(BnCloseHelp, &QPushButton::clicked, this, &TForm2::BnCloseHelpClick);
  connect(ListBox1, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { ListBox1Click(ListBox1->row(item)); });

  language_ = 0;
  lieshelpfile(MeHelp);
}

void TForm2::lieshelpfile(QPlainTextEdit* memo) {
  ListBox1->clear();
  topics_ = help::lieshelpfile(help::manualLines(memo->toPlainText().toStdString()));
  for (const std::string& t : topics_.titles) {
    auto* item = new QListWidgetItem(QString::fromStdString(t), ListBox1);
    item->setSizeHint(QSize(0, 18));
  }
  ListBox1->raise();
}

void TForm2::chooseLanguage(int language) {
  language_ = language;
  lieshelpfile(memos_[language]);
  ListBox1->raise();
}

void TForm2::Button1Click() { chooseLanguage(0); }
void TForm2::BnDeEnClick() { chooseLanguage(1); }
void TForm2::BnFRClick() { chooseLanguage(2); }
void TForm2::BnITClick() { chooseLanguage(3); }
void TForm2::BnESClick() { chooseLanguage(4); }

void TForm2::ListBox1Click(int row) {
  QPlainTextEdit* m = memos_[language_];
  m->raise();
  const help::Selection sel = help::topicSelection(topics_, row);
  // Positions count each line break as two characters, as the manual's topic table does; the
  // memo holds one per line, so the selection lands as far past the topic line as written, the
  // further the later the topic. The view is therefore first scrolled so that the topic line is
  // its top line (from the end back to it); setting the selection then only scrolls when it
  // lies outside the view.
  QTextDocument* doc = m->document();
  const int end = static_cast<int>(doc->characterCount()) - 1;
  int seen = -1;
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
    if (!b.text().contains("[==>]") || ++seen != row) continue;
    QTextCursor top(doc);
    top.setPosition(end);
    m->setTextCursor(top);
    m->ensureCursorVisible();
    top.setPosition(b.position());
    m->setTextCursor(top);
    m->ensureCursorVisible();
    break;
  }
  QTextCursor c(doc);
  c.setPosition(std::min(sel.start, end));
  c.setPosition(std::min(sel.start + sel.length, end), QTextCursor::KeepAnchor);
  m->setTextCursor(c);
  m->ensureCursorVisible();
}

void TForm2::BnCloseHelpClick() { hide(); }

void TForm2::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
    QRect r = s->availableGeometry();
    move(r.x() + (r.width() - frameGeometry().width()) / 2, r.y() + 4);
  }
}

bool TForm2::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate && onActivate) onActivate(this);
  return QDialog::event(e);
}

}  // namespace tavelon
