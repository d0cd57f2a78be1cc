// The main window: layout, menus and option menus, the list box and its commands, timers and
// closing. The work itself is done by the core commands over AppState.
#include "app/ui/main_window.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>

#include "app/listcommands.h"
#include "app/settings.h"
#include "app/timers.h"

namespace tavelon {

namespace {

const char* kReady = "tavelonReady";  // property: the item's feature is present

// The stacking commands and the marked count each one needs (Stack1Click).
struct StackRule {
  const char* name;
  int minimum;
};
// Counts are minimums, compared with st_.list.marked in Stack1Click. With one marked image only
// Selecttargetcolours1 and Setwhitebalance1 can be enabled; from two on, the whole table can. A
// name here must match the objectName given in buildMenus, or its rule has no item to act on.
const StackRule kStackRules[] = {
    {"Autoadjustbrightness1", 2}, {"Autoadjustxypositions1", 2},    {"Selectsharpareas1", 2},
    {"Averagemarked1", 2},        {"Addsubtract1stimage1", 2},      {"Setbackground1", 2},
    {"Divideby1stimage1", 2},     {"Insertintermediateimages1", 2}, {"Selecttargetcolours1", 1},
    {"Setwhitebalance1", 1},
};

// Null means that the item is not held to a marked count. useCommands and applyEnabledRules use
// this to leave the items of the table alone, so that Stack1Click is the one place that enables
// them.
const StackRule* stackRule(const QString& name) {
  for (const auto& r : kStackRules)
    if (name == r.name) return &r;
  return nullptr;
}

QString qs(const std::string& s) {
  return QString::fromStdString(s);
}
std::string ss(const QString& s) {
  return s.toStdString();
}

}  // namespace

TForm1::TForm1(AppState& st, UserPort& ui, const std::vector<std::string>& args, QWidget* parent)
    : QMainWindow(parent), st_(st), ui_(ui) {
  setObjectName("Form1");
  setWindowTitle("T A V E L O N");
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(500);
  Timer2 = new QTimer(this);
  Timer2->setObjectName("Timer2");
  Timer2->setInterval(100);
  connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
  connect(Timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);

  // The order matters from here on: FormCreate fills ListBox1, titles GBFiles and looks up menu
  // items by name, so panels, menus, both timers and Form8 have to exist before it runs.
  buildPanels();
  buildMenus();
  setAcceptDrops(true);  // files and folders from a file manager
  Form8 = new TForm8(st_, this);
  Form8->onActivate = [this](QWidget* w) { formtotop(w); };
  connect(Form8, &TForm8::listRenamed, this, &TForm1::refreshList);
  FormCreate(args);
}

// ---------------------------------------------------------------- layout

namespace {

// The panels keep the standard colours of the style in front of the screen colour.
void standardColours(QWidget* w) {
  // A child widget inherits the palette roles it has not set itself. setScreenColour changes the
  // Window role of the central widget, so the two roles are set explicitly here to stop that
  // colour from reaching the panels.
  QPalette app = QApplication::palette();
  QPalette p = w->palette();
  for (auto role : {QPalette::Window, QPalette::WindowText}) p.setColor(role, app.color(role));
  w->setPalette(p);
  w->setAutoFillBackground(true);
}

}  // namespace

void TForm1::buildPanels() {
  auto* central = new QWidget(this);
  central->setObjectName("central");
  setCentralWidget(central);

  GBFiles = new QGroupBox(qs(st_.list.caption), central);
  GBFiles->setObjectName("GBFiles");
  GBFiles->setGeometry(2, 2, 400, 171);
  standardColours(GBFiles);
  auto* fl = new QVBoxLayout(GBFiles);
  fl->setContentsMargins(4, 4, 4, 4);
  ListBox1 = new QListWidget(GBFiles);
  ListBox1->setObjectName("ListBox1");
  fl->addWidget(ListBox1);
  ListBox1->installEventFilter(this);
  // Both signals come from the mouse only. Moving the current row by key or by setCurrentRow does
  // not emit them, so eventFilter and afterloading call ListBox1Click themselves.
  connect(ListBox1, &QListWidget::clicked, this, [this] { ListBox1Click(); });
  connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this] { ListBox1DblClick(); });

  // The three parameter panels share one place to the right of the file box: it starts at 2 and is
  // 400 wide, so 406 leaves a gap of 4. They start hidden with empty layouts, and showPanel lets
  // one of them be seen at a time.
  auto panel = [&](QGroupBox*& gb, QVBoxLayout*& lay, const char* name, const char* caption) {
    gb = new QGroupBox(caption, central);
    gb->setObjectName(name);
    gb->setGeometry(406, 2, 700, 171);
    standardColours(gb);
    lay = new QVBoxLayout(gb);
    lay->setContentsMargins(4, 4, 4, 4);
    gb->hide();
  };
  panel(GBSharp, sharpLayout_, "GBSharp", "Stacking parameters ");
  panel(GBColor, colorLayout_, "GBColor", "Colour stacking parameters");
  panel(GBbackground, backgroundLayout_, "GBbackground", "Set background etc.");
}

// The other panels are hidden first because they lie on the same spot. Only x is put back to 406;
// the panel keeps the y it has.
void TForm1::showPanel(QGroupBox* p) {
  for (QGroupBox* g : {GBSharp, GBColor, GBbackground})
    if (g != p) g->hide();
  p->move(406, p->y());
  p->show();
  p->raise();
}

void TForm1::BnBack1Click() {
  GBSharp->hide();
  GBColor->hide();
  GBbackground->hide();
}

// ---------------------------------------------------------------- menus

void TForm1::buildMenus() {
  QMenuBar* bar = menuBar();
  // The menu and its menuAction get the same object name, so that menu() finds the one and
  // action() the other. The rules are applied on aboutToShow, before the items can be seen.
  auto addMenu = [&](const char* name, const char* caption) {
    QMenu* m = bar->addMenu(caption);
    m->setObjectName(name);
    m->menuAction()->setObjectName(name);
    connect(m, &QMenu::aboutToShow, this, &TForm1::applyEnabledRules);
    return m;
  };
  // The main window's own commands (the image list's and closing), registered as every
  // subsystem registers its commands.
  CommandRegistry own;
  // An item, disabled until a command is registered for it; a handler given here is the main
  // window's own.
  auto item = [&](QMenu* m, const char* name, const char* caption, QKeySequence key = {},
                  void (TForm1::*handler)() = nullptr) {
    QAction* a = m->addAction(caption);
    a->setObjectName(name);
    if (!key.isEmpty()) a->setShortcut(key);
    a->setProperty(kReady, false);
    a->setEnabled(false);
    // The command is only collected here and connected by useCommands at the end of buildMenus. An
    // item without a handler stays disabled with kReady false until some registration names it.
    if (handler) own.add({name, [this, handler] { (this->*handler)(); }, nullptr});
    return a;
  };
  // A second item with the same key as an earlier one: it shows the key, the first one has it
  // (two actions with one shortcut would make the key do nothing).
  auto twin = [&](QMenu* m, const char* name, const char* caption, const char* key,
                  void (TForm1::*handler)()) {
    QAction* a = item(m, name, caption, {}, handler);
    // Text after a tab is drawn in the shortcut column of the menu without becoming a shortcut.
    a->setText(QString(caption) + "\t" + key);
    return a;
  };

  QMenu* f = addMenu("File1", "File");
  item(f, "SelectPictures1", "Add image(s)", QKeySequence("Ctrl+A"), &TForm1::SelectPictures1Click);
  item(f, "Clearlist1", "Clear list", QKeySequence("Ctrl+C"), &TForm1::Clearlist1Click);
  item(f, "Selectsubfolderstobestacked1", "Stack multiple subfolders");
  item(f, "SaveResult1", "Save result as ", QKeySequence("Ctrl+S"));
  item(f, "Save3Dmap1", "Save depth map as");
  item(f, "Print1", "Print result window ", QKeySequence("Ctrl+P"));
  item(f, "ExitProgram1", "Exit TAVELON", QKeySequence("Ctrl+Q"), &TForm1::ExitProgram1Click);

  QMenu* l = addMenu("Imagelist1", "Image list");
  item(l, "Reverselist1", "Reverse order of images", QKeySequence("Ctrl+O"),
       &TForm1::Reverselist1Click);
  item(l, "Markall1", "Mark all", QKeySequence("Ctrl+M"), &TForm1::Markall1Click);
  item(l, "Togglemarks1", "Toggle marks", QKeySequence("Ctrl+T"), &TForm1::Togglemarks1Click);
  item(l, "Renamemarkedfiles1", "Rename marked files", QKeySequence("Ctrl+N"),
       &TForm1::Renamemarkedfiles1Click);
  item(l, "RemoveMARKEDfilesfromlist1", "Remove marked files from list", QKeySequence("Ctrl+R"),
       &TForm1::RemoveMARKEDfilesfromlist1Click);
  item(l, "Deleteallresfiles1", "Delete marked qv-files", {}, &TForm1::Deleteallresfiles1Click);
  item(l, "Deleteallresfiles2", "Delete all qv-files", QKeySequence("Ctrl+X"),
       &TForm1::Deleteallresfiles2Click);
  item(l, "Deletemarkedoriginals1", "Delete all marked files (Caution!)", {},
       &TForm1::Deletemarkedoriginals1Click);
  twin(l, "Addimages", "Add images", "Ctrl+A", &TForm1::AddimagesClick);
  twin(l, "Clearlist2", "Clear list ", "Ctrl+C", &TForm1::Clearlist1Click);
  item(l, "Fusemarkedimages12tompofile1", "Generate MPO file");
  item(l, "Generateanimatedgif1", "Generate animated GIF image", QKeySequence("Ctrl+G"));
  item(l, "Slideshow1", "Start slide show", QKeySequence("F12"));

  QMenu* s = addMenu("Stack1", "Stack operations");
  // Connected after applyEnabledRules, so it runs second when this menu opens. The two do not
  // overlap: applyEnabledRules skips the items that have a StackRule.
  connect(s, &QMenu::aboutToShow, this, &TForm1::Stack1Click);
  item(s, "Selectsharpareas1", "Stack with current parameters", QKeySequence("Ctrl+F1"));
  item(s, "Setstackingparameters1", "Set stacking parameters ", QKeySequence("F2"));
  item(s, "Selecttargetcolours1", "Colour-based stacking", QKeySequence("F3"));
  item(s, "Averagemarked1", "Average marked images", QKeySequence("F4"));
  item(s, "Insertintermediateimages1", "Insert intermediate images", QKeySequence("F5"));
  item(s, "Autoadjustxypositions1", "Auto-align positions && resize", QKeySequence("F6"));
  item(s, "Autoadjustbrightness1", "Auto-adjust brightness", QKeySequence("F7"));
  item(s, "Setwhitebalance1", "Set white balance", QKeySequence("F8"));
  item(s, "Addsubtract1stimage1", "Add or subtract 1st image", QKeySequence("F9"));
  item(s, "Setbackground1", "Set background/flat-field ", QKeySequence("F10"));
  item(s, "Divideby1stimage1", "Divide by 1st image", QKeySequence("F11"));
  item(s, "Mountimagessidebyside1", "Mount 2 marked images Side-By-Side");
  item(s, "SplitallmarkedSBSimages1", "Split all marked Side-By-Side images");
  item(s, "InfoChangeimageparameters1", "Info: Change image parameters");
  item(s, "Generate3Dviews1", "Info: Depth maps and 3D views ");
  item(s, "Reducestacksize1", "Reduce stack size ");

  QMenu* o = addMenu("Options1", "Options");
  // An option submenu: choosing an item checks it, rewrites the submenu's caption and applies.
  struct Opt {
    const char* name;
    const char* caption;
    const char* parentCaption;  // null: the caption stays
    std::function<void()> apply;
  };
  // checked is the index of the item ticked at the start. Ticking it does not emit triggered, so
  // its apply does not run and the state must already hold the matching value. With enabled false
  // the items are grey and not ready until useCommands switches them on.
  auto option = [&](const char* name, const char* startCaption, std::vector<Opt> items, int checked,
                    bool enabled = true) {
    QMenu* sub = o->addMenu(startCaption);
    sub->setObjectName(name);
    sub->menuAction()->setObjectName(name);
    auto* group = new QActionGroup(sub);
    group->setExclusive(true);
    for (size_t i = 0; i < items.size(); ++i) {
      QAction* a = sub->addAction(items[i].caption);
      a->setObjectName(items[i].name);
      a->setCheckable(true);
      a->setChecked(int(i) == checked);
      a->setEnabled(enabled);
      a->setProperty(kReady, enabled);
      group->addAction(a);
      Opt op = items[i];
      // op is captured by value because items ends with this call while the menu lives on. Caption
      // and apply are each optional: the alignment items have neither and get their effect from a
      // registered command.
      connect(a, &QAction::triggered, this, [sub, op] {
        if (op.parentCaption) sub->menuAction()->setText(op.parentCaption);
        if (op.apply) op.apply();
      });
    }
    return sub;
  };
  auto saveAs = [this](const char* ext) {
    return [this, ext] {
      // The comparison needs a std::string, since two char pointers would be compared by address.
      // "asis" sets saveAsOriginal and is stored as saveAs too; ".jpg" clears the flag and becomes
      // the extension.
      st_.saveAsOriginal = std::string(ext) == "asis";
      st_.saveAs = ext;
    };
  };
  option("Saveasis1", "[Save as]= Original",
         {{"Original1", "Original", "[Save as]= Original", saveAs("asis")},
          {"Bitmap1", "Bitmap", "[Save as]= Bitmap", saveAs(".bmp")},
          {"jpg1", "jpg", "[Save as]= jpg file", saveAs(".jpg")},
          {"gif1", "gif", "[Save as]= gif file", saveAs(".gif")},
          {"png1", "png", "[Save as]= png file", saveAs(".png")}},
         0);

  QMenu* ts = o->addMenu("[Name files with time stamp]= Off");
  ts->setObjectName("Name_w_time_stamp");
  ts->menuAction()->setObjectName("Name_w_time_stamp");
  QAction* tsItem = ts->addAction("On / Off");
  tsItem->setObjectName("Timestamp1");
  tsItem->setCheckable(true);
  connect(tsItem, &QAction::triggered, this, [this, ts, tsItem] {
    // The state is flipped first, and tick and caption are then taken from it, so the three agree
    // whatever the tick was before.
    st_.timeStamp = !st_.timeStamp;
    tsItem->setChecked(st_.timeStamp);
    ts->menuAction()->setText(st_.timeStamp ? "[Name with time stamp]= On"
                                            : "[Name with time stamp]= Off");
  });

  option("AddoriginalnametopfileOff1", "[Add original name to qv file]= Off",
         {{"Addoriginalon1", "On", "[Add original name to qv file]= On",
           [this] { st_.addOriginalName = true; }},
          {"Addoriginaloff1", "Off", "[Add original name to qv file]= Off",
           [this] {
             // Switching off also empties the stored name part, so that none taken earlier stays
             // behind in the state.
             st_.addOriginalName = false;
             st_.originalNamePart.clear();
           }}},
         1);
  option(
      "Keepmetadata1", st_.metadata.enabled ? "[Keep metadata]= On" : "[Keep metadata]= Off",
      {{"Metadataon1", "On", "[Keep metadata]= On", [this] { st_.metadata.enabled = true; }},
       {"Metadataoff1", "Off", "[Keep metadata]= Off", [this] { st_.metadata.enabled = false; }}},
      st_.metadata.enabled ? 0 : 1);
  // The alignment options; their handlers and the captions that follow them are registered by
  // the alignment.
  option("Resizeduringalignment1", "[Resize during alignment]= On",
         {{"Yes1", "On", nullptr, nullptr}, {"No1", "Off", nullptr, nullptr}}, 0, false);
  option("CheckrotationwalignmentOff1", "[Correct rotation  w/ alignment] = Off",
         {{"RotationOn", "On", nullptr, nullptr}, {"RotationOff", "Off", nullptr, nullptr}}, 1,
         false);
  option("Alignmentmethod1", "[Alignment method]= Classic",
         {{"AlignClassic1", "Classic", nullptr, nullptr},
          {"AlignPrecise1", "Precise", nullptr, nullptr}},
         0, false);
  // The ratio is stored as its first number alone, which is enough to tell the choices apart: 3:2
  // is kept as 3, 4:3 as 4, 16:9 as 16, and 0 stands for manual.
  auto crop = [this](uint8_t r) { return [this, r] { st_.cropRatio = r; }; };
  option("CroppingratiowidthheightManual1", "[Cropping ratio width:height]= Manual",
         {{"Manual2", "Manual", "[Cropping ratio width:height]= Manual", crop(0)},
          {"Fixed111", "Fixed 1:1", "[Cropping ratio width:height]= 1:1", crop(1)},
          {"Fixed321", "Fixed 3:2", "[Cropping ratio width:height]= 3:2", crop(3)},
          {"fixed431", "Fixed 4:3", "[Cropping ratio width:height]= 4:3", crop(4)},
          {"Fixed1691", "Fixed 16:9", "[Cropping ratio width:height]= 16:9", crop(16)}},
         0);
  option("BackgrondBlue1", "[Screen colour]= Dark blue",
         {{"Darkgrey1", "Dark grey", "[Screen colour]= Dark grey",
           [this] { setScreenColour(QColor(49, 49, 49)); }},
          {"Darkblue1", "Dark blue", "[Screen colour]= Dark blue",
           [this] { setScreenColour(QColor(32, 48, 72)); }}},
         1);
  option(
      "Exportstepwise", "[Export stacking steps]= Off",
      {{"Exportstepson1", "On", "[Export stacking steps]= On", [this] { st_.exportSteps = true; }},
       {"Exportstepsoff1", "Off", "[Export stacking steps]= Off",
        [this] { st_.exportSteps = false; }}},
      1);
  item(o, "Slideshowfeatures1", "Slide show features");
  // Choosing a kind also clears backgroundReady, since a background prepared for the former kind
  // does not fit the new one. This happens even when the same kind is chosen again.
  auto bg = [this](uint8_t kind) {
    return [this, kind] {
      st_.backgroundKind = kind;
      st_.backgroundReady = false;
    };
  };
  option("Useasbackground1", "Use as stacking background",
         {{"Meanpixels1", "Mean pixels", nullptr, bg(kBgMean)},
          {"Darkestpixels1", "Darkest pixels", nullptr, bg(kBgDarkest)},
          {"Brightestpixels1", "Brightest pixels", nullptr, bg(kBgBrightest)},
          {"DarkBright1", "(Dark.+Bright.)/2", nullptr, bg(kBgDarkBright)},
          {"Colour1", "Colour", nullptr, bg(kBgColour)},
          {"Lastimage1", "Last image", nullptr, bg(kBgLastImage)}},
         0);
  item(o, "Flipdepthmap1", "Flip depth map");
  item(o, "Setdepthmaptogreyscale1", "Export depth map as grey bitmap");
  option("Anaglyphmode", "[Anaglyph mode]= Stereo Photo Maker",
         {{"fullcolour", "Full colour", "[Anaglyph mode]= Full colour", nullptr},
          {"Halfcolour", "Half colour ", "[Anaglyph mode]= Half colour", nullptr},
          {"Dubois", "Optimised (Dubois)", "[Anaglyph mode]= Dubois", nullptr},
          {"OptimisedSPM1", "Optimised (Stereo Photo Maker)", "[Anaglyph mode]= Stereo Photo Maker",
           nullptr}},
         3, false);
  option(
      "DoSort", "[Sort files alphabetically]= On",
      {{"SortOn1", "On", "[Sort files alphabetically]= On", [this] { st_.sortFiles = true; }},
       {"SortOff1", "Off", "[Sort files alphabetically]= Off", [this] { st_.sortFiles = false; }}},
      0);
  // The number is how many images are passed over for each one stacked, with 0 for none. Changing
  // it clears scored along with it, because the set of images that take part is then a different
  // one.
  auto skip = [this](uint8_t n) {
    return [this, n] {
      st_.skipCount = n;
      st_.scored = false;
    };
  };
  option("ReduceSizeStack1", "[Skip images during stacking]= Off",
         {{"Skipoff1", "Off", "[Skip images during stacking]= Off", skip(0)},
          {"Skip1", "1", "[Stack 1 imags / Skip ...]= 1", skip(1)},
          {"Skip2", "2", "[Stack 1 image / Skip ...]= 2", skip(2)},
          {"Skip4", "4", "[Stack 1 image / Skip ...]= 4", skip(4)},
          {"Skip9", "9", "[Stack 1 image / Skip ...]= 9", skip(9)}},
         0);

  QMenu* h = addMenu("Help1", "Help");
  item(h, "Manual1", "Manual  EN / DE / FR / IT / ES");
  item(h, "HilfeaufDEUTSCH1", "Short reference (HTML)", QKeySequence("F1"));
  item(h, "ShowTAVELONhomepage1", "Open TAVELON Homepage");
  item(h, "Info1", "Freeware without any warranty");

  // Has to stay last: useCommands looks up each item by its object name and only warns when there
  // is none, so a command registered before its item was made would be dropped.
  useCommands(own);
}

// Searches all actions below the window, including the menuAction of each menu and submenu. That
// is why setCaption can rewrite the caption of an option submenu by the submenu's name. The result
// is null for an unknown name, and of several equal names the first found wins.
QAction* TForm1::action(const QString& name) const {
  for (QAction* a : findChildren<QAction*>())
    if (a->objectName() == name) return a;
  return nullptr;
}

QMenu* TForm1::menu(const QString& name) const {
  return findChild<QMenu*>(name);
}

// A single command takes the same way as a whole registry, so it gets the same lookup, ready mark
// and enabling.
void TForm1::connectCommand(const QString& name, std::function<void()> handler) {
  CommandRegistry one;
  one.add({name.toStdString(), std::move(handler), nullptr});
  useCommands(one);
}

// Joins registered commands to the menu items of the same name. Registering one id twice connects
// both handlers, and both run, whereas a later enabled rule replaces the earlier one.
void TForm1::useCommands(const CommandRegistry& registry) {
  for (const MenuCommand& c : registry.commands()) {
    QString name = qs(c.id);
    QAction* a = action(name);
    if (!a) {
      qWarning("no menu item %s for a registered command", c.id.c_str());
      continue;
    }
    if (c.handler) {
      auto handler = c.handler;
      connect(a, &QAction::triggered, this, [handler] { handler(); });
    }
    // The item counts as ready even if the command brought no handler. Stack1Click reads this
    // mark, because a stacking item needs a registration as well as enough marked images.
    a->setProperty(kReady, true);
    if (c.enabled) rules_[name] = c.enabled;
    // Items of the stacking table are not enabled here, since their state depends on the marked
    // count at the time their menu opens. The others are enabled at once, or as their rule says at
    // this moment.
    if (!stackRule(name)) a->setEnabled(!c.enabled || c.enabled());
  }
}

void TForm1::setCaption(const QString& name, const QString& caption) {
  if (QAction* a = action(name)) a->setText(caption);
}

// Asks every stored rule whichever menu is opening, so a rule should be quick and free of side
// effects. useCommands stores only rules that are set, so each can be called unchecked. Items
// without a rule keep the state they have.
void TForm1::applyEnabledRules() {
  for (auto it = rules_.begin(); it != rules_.end(); ++it)
    if (QAction* a = action(it.key()); a && !stackRule(it.key())) a->setEnabled(it.value()());
}

// An item is enabled when it is registered, enough images are marked and its own rule, if any,
// agrees. With one marked image Averagemarked1 fails on 1 >= 2 and stays grey. The parameter
// panels are closed on the way.
void TForm1::Stack1Click() {
  for (const auto& r : kStackRules)
    if (QAction* a = action(r.name)) {
      auto rule = rules_.find(r.name);
      a->setEnabled(a->property(kReady).toBool() && st_.list.marked >= r.minimum &&
                    (rule == rules_.end() || rule.value()()));
    }
  BnBack1Click();
}

void TForm1::setScreenColour(const QColor& c) {
  // The colour is kept in three places that must agree: the shared state, the palette of the
  // central widget and the windows behind links_. autoFillBackground is needed for the palette
  // colour to be painted at all.
  st_.screenColour = makeColour(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()));
  QPalette p = centralWidget()->palette();
  p.setColor(QPalette::Window, c);
  centralWidget()->setPalette(p);
  centralWidget()->setAutoFillBackground(true);
  if (links_) links_->setWindowColour(c);
}

// ---------------------------------------------------------------- start and end

void TForm1::FormCreate(const std::vector<std::string>& args) {
  programDir_ = ss(QCoreApplication::applicationDirPath());
  iniPath_ = settingsPath(programDir_);
  QString sep = QLocale::system().decimalPoint();
  // formCreate takes a single character, so the first one of the system's decimal separator is
  // passed on: ',' on a German system, '.' if the locale names none.
  char decimal = sep.isEmpty() ? '.' : char(sep.at(0).toLatin1());
  formCreate(st_, programDir_, iniPath_, decimal, args);

  if (QScreen* scr = QGuiApplication::primaryScreen()) {
    QRect r = scr->availableGeometry();
    move(r.x() + 2, r.y() + 1);
    // The window becomes a strip along the top of the free screen area. The height is the 171 of
    // the panels with 2 above and 2 below, making 175, plus the menu bar. On an area 1920 wide it
    // is 1916 wide. Without a primary screen the size is left alone.
    resize(r.width() - 4, 175 + menuBar()->sizeHint().height());
  }
  setScreenColour(QColor(16, 32, 64));
  Timer1->stop();
  dialogFolder_ = st_.list.folder;
  // The pointer is used unchecked, so these names have to stay the ones buildMenus gives. The same
  // holds for the loop in afterloading.
  for (const char* n : {"SaveResult1", "Print1", "Save3Dmap1"}) action(n)->setEnabled(false);
  // Runs from now on; Timer2Timer returns at once while synchronise is off.
  Timer2->start();
  refreshList();
}

// The answer of pfilesloeschen decides: false keeps the program open. The list is redrawn in
// either case, since entries may have changed before the answer was given.
bool TForm1::FormCloseQuery() {
  Timer1->stop();
  if (st_.synchronise && links_) links_->synopsisOff();
  bool ok = pfilesloeschen(st_, ui_);
  refreshList();
  return ok;
}

void TForm1::FormClose() {
  Timer1->stop();
  // The state belongs to main and outlives this window, so the large images are released here by
  // assigning empty ones. Nothing may use them afterwards, which is why closeEvent calls this only
  // once the closing is settled.
  SharedBitmaps& b = st_.bm;
  for (Bitmap* p :
       {&b.mean, &b.background, &b.filter[0], &b.filter[1], &b.filter[2], &b.levelMap, &b.best[0],
        &b.best[1], &b.best[2], &b.work[0], &b.work[1], &b.work[2], &b.colourDepth})
    *p = Bitmap();
  st_.engineCache.reset();  // the best-score maps in the frame pass's own form
}

void TForm1::closeEvent(QCloseEvent* e) {
  // The question comes before anything is released. On a refusal the event is ignored and the
  // images are still there to go on with.
  if (!FormCloseQuery()) {
    e->ignore();
    return;
  }
  FormClose();
  e->accept();
  // The image and result windows refuse to close on their own: the program ends with its
  // main window.
  emit programEnds();
}

void TForm1::ExitProgram1Click() {
  Timer1->stop();
  Timer2->stop();
  // close() sends a closeEvent, so leaving by the menu asks the same question as the window's own
  // close button.
  close();
}

void TForm1::changeEvent(QEvent* e) {
  // Only gaining the activation sets the page; losing it changes nothing here. With the help
  // letter e the page is form1_e.htm.
  if (e->type() == QEvent::ActivationChange && isActiveWindow())
    st_.helpPage = std::string("form1_") + st_.helpLetter + ".htm";  // FormActivate
  QMainWindow::changeEvent(e);
}

// sender is the window that comes to the front and is the one spared from hiding. Form8 reports
// itself through onActivate and so stays open; when addPaths passes the main window, Form8 is
// hidden as well.
void TForm1::formtotop(QWidget* sender) {
  if (links_) links_->hideToolWindows(sender);
  if (sender != Form8) Form8->hide();
  if (GBSharp->isVisible() || GBColor->isVisible() || GBbackground->isVisible()) BnBack1Click();
}

// ---------------------------------------------------------------- the list

void TForm1::refreshList() {
  // clear() loses the current row, so it is remembered and set again if it still exists. With row
  // 5 chosen and only 4 lines left nothing is chosen afterwards, and a caller that wants a row
  // calls selectRow.
  int row = ListBox1->currentRow();
  ListBox1->clear();
  if (st_.list.count() == 0) {
    for (const char* hint : {kHintLine1, kHintLine2}) {
      auto* it = new QListWidgetItem(hint, ListBox1);
      // Leaving out ItemIsSelectable keeps the hint lines from being selected. The box has two
      // rows although the list is empty, so code that needs to know of images must ask
      // st_.list.count(), not the box.
      it->setFlags(Qt::ItemIsEnabled);
    }
  } else {
    for (const auto& line : st_.list.lines) ListBox1->addItem(qs(line));
    if (row >= 0 && row < ListBox1->count()) ListBox1->setCurrentRow(row);
  }
  GBFiles->setTitle(qs(st_.list.caption));
}

// Moves the highlight only; the image is not loaded until ListBox1Click runs. A row out of range,
// such as -1, is ignored, and so is any row while the box shows the hints.
void TForm1::selectRow(int row) {
  if (row >= 0 && row < ListBox1->count() && st_.list.count() > 0) ListBox1->setCurrentRow(row);
}

QFileDialog* TForm1::makeOpenDialog() {
  auto* d = new QFileDialog(this, "Add image(s)", qs(dialogFolder_));
  d->setObjectName("OpenPictureDialog1");
  // Set before the other properties, as Qt asks for this option, because it decides which kind of
  // dialog they are applied to.
  d->setOption(QFileDialog::DontUseNativeDialog, true);
  d->setFileMode(QFileDialog::ExistingFiles);
  d->setAcceptMode(QFileDialog::AcceptOpen);
  d->setNameFilters({
      "All (gif, jpg, jpeg, bmp, tif, tiff, raw) "
      "(*.jpg *.jpeg *.bmp *.gif *.tif *.tiff *.png *.dng *.cr2 *.nef *.mpo)",
      "JPG Images (jpg, jpeg,jps) (*.jpg *.jpeg *.jps)",
      "Bitmaps (bmp) (*.bmp)",
      "GIF Images (gif) (*.gif)",
      "PNG images (png) (*.png)",
      "TIFF images (tif, tiff) (*.tif *.tiff)",
      "RAW images (dng; cr2; nef) (*.dng *.cr2 *.nef)",
      "MPO files (*.mpo)",
  });
  return d;
}

void TForm1::SelectPictures1Click() {
  // Stays without a value when the dialog is cancelled, which ends the command just as an empty
  // choice does. A chooser_, if set, takes the place of the dialog.
  std::optional<QStringList> chosen;
  if (chooser_) {
    chosen = chooser_();
  } else {
    QFileDialog* d = makeOpenDialog();
    if (d->exec() == QDialog::Accepted) chosen = d->selectedFiles();
    // The dialog is a child of the main window; without this each use would leave one behind until
    // the program ends.
    d->deleteLater();
  }
  if (!chosen || chosen->isEmpty()) return;
  std::vector<std::string> paths;
  // Paths are turned into the 8-bit form of the file system, as main does with the arguments and
  // localPaths with dropped files, so all three ways in deliver the same kind of string.
  for (const QString& p : *chosen) paths.push_back(QFile::encodeName(p).toStdString());
  addPaths(paths);
}

namespace {

// The local files and folders a drag carries.
std::vector<std::string> localPaths(const QMimeData* data) {
  std::vector<std::string> paths;
  // A drag without addresses gives an empty result, and addresses that are not local files, such
  // as web links, are passed over. The three drag handlers take an empty result as nothing to
  // accept.
  if (!data || !data->hasUrls()) return paths;
  for (const QUrl& u : data->urls())
    if (u.isLocalFile()) paths.push_back(QFile::encodeName(u.toLocalFile()).toStdString());
  return paths;
}

}  // namespace

void TForm1::dragEnterEvent(QDragEnterEvent* e) {
  // Only the presence of a local path is tested here. Whether it is an image of the right folder
  // is decided by droppedFiles after the drop.
  if (!localPaths(e->mimeData()).empty()) e->acceptProposedAction();
}

void TForm1::dragMoveEvent(QDragMoveEvent* e) {
  if (!localPaths(e->mimeData()).empty()) e->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* e) {
  // The paths are copied out because the drag's data belongs to the event and is gone when the
  // queued call runs.
  const std::vector<std::string> dropped = localPaths(e->mimeData());
  if (dropped.empty()) return;
  e->acceptProposedAction();
  // Added once the drop has ended, so that the file manager the files come from is not held
  // while a question or an error box is open.
  QMetaObject::invokeMethod(
      this,
      [this, dropped] {
        const DroppedFiles d = droppedFiles(dropped);
        // The two messages exclude each other. Of three images with one from another folder, the
        // first message reports 1 and the other two are added; the second appears only when
        // nothing was left out and nothing remains.
        if (d.leftOut > 0)
          ui_.inform(std::to_string(d.leftOut) +
                     " file(s) from other folders were not added:\rthe list holds the images of "
                     "one folder.");
        if (d.paths.empty() && d.leftOut == 0) ui_.inform("No image files to add were dropped.");
        if (!d.paths.empty()) addPaths(d.paths);
      },
      Qt::QueuedConnection);
}

void TForm1::addPaths(const std::vector<std::string>& paths) {
  // When addImages returns false, the windows, the dialog folder and the shown image stay as they
  // were.
  if (!addImages(st_, ui_, paths, iniPath_)) return;
  if (st_.list.marked > 0) dialogFolder_ = st_.list.folder;
  formtotop(this);
  if (links_) links_->uncheckStep3D();
  afterloading();
}

void TForm1::afterloading() {
  for (const char* n : {"SaveResult1", "Print1", "Save3Dmap1"}) action(n)->setEnabled(false);
  BnBack1Click();
  // The size goes to the core's afterloading together with the state. Without an image window 1024
  // x 768 is assumed.
  QSize win = links_ ? links_->imageWindowClientSize() : QSize(1024, 768);
  // The namespace has to be written out, since inside the class the plain name means this member
  // function, which takes no arguments.
  bool loaded = tavelon::afterloading(st_, ui_, win.width(), win.height());
  // The caption names what the command would do next: at any zoom other than 100 it offers 100%,
  // at 100 it offers to fit the screen.
  if (loaded && links_)
    links_->setZoomCommandCaption(st_.zoom != 100 ? "[Set to 100%]" : "[Fit to screen]");
  refreshList();
  selectRow(0);
  if (links_) links_->showImagePicture();
  // A first file that could not be read has been reported once already.
  quietLoad_ = !loaded;
  // selectRow(0) has only moved the highlight, so the entry is shown by this call. quietLoad_
  // applies to this one call and is reset at once, so that later clicks report their errors again.
  ListBox1Click();
  quietLoad_ = false;
}

// Shows the current entry, however it was chosen: by click, by key or after loading. Any choice by
// hand ends a running slide show first.
void TForm1::ListBox1Click() {
  Timer1->stop();
  if (links_) links_->stopSlideShowDisplay();
  if (st_.list.count() > 0) {
    if (links_) {
      // Both calls come before selectEntry changes the image: the brush circle belongs to the old
      // picture, and the view centre has to be taken while that picture is still showing.
      links_->eraseBrushCircle();
      links_->keepViewCentre();
    }
    SilentPort silent;
    // With quietLoad_ set, a load error goes to the silent port instead of the user. An entry can
    // exist and still fail to load; then the image window keeps its picture, but the activation
    // below still happens.
    Selection s = selectEntry(st_, quietLoad_ ? silent : ui_, ListBox1->currentRow());
    if (s.entry && s.loaded && links_) {
      QString name = qs(s.name);
      // A GIF is shown from its file so that it can run animated, hence the full path. Folder and
      // name are joined as they stand, with no separator added.
      if (s.gif)
        links_->ShowGIF(qs(st_.list.folder) + name);
      else
        links_->showImage1();
      // The text is the same as kImageCaptionPrefix in image_window_link.h and appears again in
      // Timer1Timer; a change has to be made in all three.
      links_->setImageCaption("TAVELON: I m a g e  " + name);
      links_->redrawImageAtZoom();
    }
    // Showing the picture can bring the image window to the front. Activating the main window
    // again keeps the keyboard with the list.
    if (s.entry) activateWindow();
  }
  if (links_ && links_->cloneToResultTool()) links_->bringColourDialogToFront();
}

void TForm1::ListBox1DblClick() {
  Timer1->stop();
  if (links_) links_->stopSlideShowDisplay();
  int row = ListBox1->currentRow();
  if (st_.list.count() == 0 || row < 0) return;
  // The first click of the pair has already shown the entry, so only the mark changes here. The
  // lines are then rebuilt from the state, and refreshList keeps the row.
  flipMark(st_, row);
  refreshList();
  activateWindow();
}

bool TForm1::eventFilter(QObject* obj, QEvent* e) {
  // Everything but key presses and releases of the list box goes to the base class. Returning true
  // further down swallows an event, and false lets the list box handle it.
  if (obj != ListBox1 || (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease))
    return QMainWindow::eventFilter(obj, e);
  auto* k = static_cast<QKeyEvent*>(e);
  std::optional<ListKey> key;
  switch (k->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      key = ListKey::Next;
      break;
    case Qt::Key_Insert:
      key = ListKey::Insert;
      break;
    case Qt::Key_Delete:
      key = ListKey::Delete;
      break;
    case Qt::Key_Backspace:
      key = ListKey::First;
      break;
    case Qt::Key_Tab:
      key = ListKey::Last;
      break;
    default:
      break;
  }
  if (key) {
    // The list's own keys act on the press; their release only ends them.
    if (e->type() == QEvent::KeyPress && k->modifiers() == Qt::NoModifier) {
      // listKey changes the list and answers with the row to go to. The box must be rebuilt before
      // that row is selected, since the row counts in the changed list.
      int row = listKey(st_, *key, ListBox1->currentRow());
      refreshList();
      selectRow(row);
      ListBox1Click();
    }
    // The release is swallowed too, otherwise it would reach the lines below in spirit and load
    // the entry again. Swallowing Tab also keeps the focus from leaving the list. With a modifier
    // held the key goes on to the list box.
    return k->modifiers() == Qt::NoModifier;
  }
  // For other keys, such as Down, the list box moves on the press and the image is loaded on the
  // release. Releases made by auto-repeat are skipped, so holding Down runs through the list and
  // loads only the entry where it stops.
  if (e->type() == QEvent::KeyRelease && !k->isAutoRepeat() && k->modifiers() == Qt::NoModifier)
    ListBox1Click();  // after the list box moved its selection
  return false;
}

// ---------------------------------------------------------------- list commands

void TForm1::Clearlist1Click() {
  // Like the commands after it, this changes the state and then rebuilds the box from it; the box
  // itself is never edited directly.
  clearList(st_);
  refreshList();
}

void TForm1::Reverselist1Click() {
  reverseList(st_);
  refreshList();
}

void TForm1::Markall1Click() {
  markAll(st_);
  refreshList();
}

void TForm1::Togglemarks1Click() {
  toggleMarks(st_);
  refreshList();
}

void TForm1::RemoveMARKEDfilesfromlist1Click() {
  removeMarked(st_);
  refreshList();
}

void TForm1::Deleteallresfiles1Click() {
  deleteMarkedQv(st_);
  refreshList();
}

void TForm1::Deleteallresfiles2Click() {
  deleteAllQv(st_);
  refreshList();
  // Highlights the first entry that is left without loading its image; on an empty list it does
  // nothing.
  selectRow(0);
}

void TForm1::Deletemarkedoriginals1Click() {
  // Unlike the two qv commands above, this one is handed the user port.
  deleteMarkedFiles(st_, ui_);
  refreshList();
}

void TForm1::Renamemarkedfiles1Click() {
  Form8->show();
  Form8->raise();
}

// ---------------------------------------------------------------- timers

void TForm1::Timer1Timer() {
  SlideStep s = timer1Step(st_);
  // A negative index means that there is nothing to show at this tick; the timer keeps running.
  if (s.index < 0) return;
  selectRow(s.index);
  if (!s.loaded) {
    // Stopped before the error box opens, because timers go on firing while a box waits and the
    // same error could come up again. The row was selected first, so the list shows which entry
    // failed.
    Timer1->stop();
    if (links_) links_->stopSlideShowDisplay();
    ui_.showError(s.error);
    return;
  }
  if (links_) {
    links_->showImage1();
    links_->setImageCaption("TAVELON: I m a g e  " + qs(s.name));
    links_->redrawImageAtZoom();
  }
}

void TForm1::Timer2Timer() {
  // Polls the scroll positions ten times a second while the two windows are synchronised.
  // timer2NeedsRedraw takes the result window's position first and the image window's second, and
  // a redraw follows only when it asks for one.
  if (!links_ || !st_.synchronise) return;
  QPoint r = links_->resultScroll(), i = links_->imageScroll();
  if (timer2NeedsRedraw(st_, r.x(), r.y(), i.x(), i.y())) links_->redrawImageAtZoom();
}

}  // namespace tavelon
