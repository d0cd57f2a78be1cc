// The stacking parameter panel: widgets, layout and change handlers. Every rule about texts,
// cache flags and the test box is asked of the core (stacking/params.h).
#include "stacking/ui/stacking_panel.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSlider>

#include "base/error.h"

namespace tavelon {

namespace {

QString qs(const std::string& s) {
  return QString::fromStdString(s);
}
std::string ss(const QString& s) {
  return s.toStdString();
}

// Returns the widget with its own type, so it can be created, named and stored in one expression.
// fields(), setFields() and changeOf() find controls by object name, so a name used here must
// match the field table's.
template <class W>
W* named(W* w, const char* name, const char* tip = nullptr) {
  w->setObjectName(name);
  if (tip) w->setToolTip(QString::fromUtf8(tip));
  return w;
}

QLineEdit* edit(QWidget* parent, const char* name, const std::string& text, int width,
                const char* tip = nullptr) {
  auto* e = named(new QLineEdit(qs(text), parent), name, tip);
  e->setFixedWidth(width);
  return e;
}

QSlider* track(QWidget* parent, const char* name, int lo, int hi, int pos, const char* tip) {
  auto* s = named(new QSlider(Qt::Horizontal, parent), name, tip);
  // The range comes before the value because a slider clamps to its current range: with the
  // default lower end of 0, a negative position would be lost.
  s->setRange(lo, hi);
  s->setValue(pos);
  s->setFixedWidth(120);
  return s;
}

// Controls that the visibility rules hide keep their place, so the panel does not jump.
void keepPlace(QWidget* w) {
  QSizePolicy p = w->sizePolicy();
  p.setRetainSizeWhenHidden(true);
  // sizePolicy() returns a copy, so the changed policy must be written back.
  w->setSizePolicy(p);
}

// Moves a track bar from its edit's handler without the track bar writing the edit back: the
// edit keeps the text the core's correction gave it.
class QuietMove {
 public:
  // The destructor puts back the earlier value instead of false, so guards can be nested, and it
  // does so when an exception leaves the scope too.
  QuietMove(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
  ~QuietMove() { flag_ = old_; }

 private:
  bool& flag_;
  bool old_;
};

}  // namespace

StackingPanel::StackingPanel(AppState& st, QWidget* parent) : QWidget(parent), st_(st) {
  setObjectName("StackingPanel");
  const StackFields start;  // the fields' start texts
  Label1 = named(new QLabel("Minimum score/noise suppression", this), "Label1");
  EdMinCont = edit(this, "EdMinCont", start.minScore, 40, "excludes pixels with lower scores");
  // The start positions of the track bars are literals. No handler is connected yet, so a changed
  // start text in StackFields does not move the bar by itself.
  TrackBar1 = track(this, "TrackBar1", 0, 30, 1, "average low-contrast pixels");
  Label2 = named(new QLabel("Narrow or widen patches (-/+10)", this), "Label2");
  EdSmooth = edit(this, "EdSmooth", start.patch, 40, "set edge around patches exceeding minimum contrast");
  TBsmooth = track(this, "TBsmooth", -10, 10, 0, "adjust patch size");
  Label3 = named(new QLabel("Filter set #", this), "Label3");
  EdFilterset = edit(this, "EdFilterset", start.filterSet, 24, "1=XS  ...M ... 5=XL");
  Label4 = named(new QLabel("(1-5 = XS-XL)", this), "Label4", "Radius 1/2/4 ... 4/12/36");
  RBFilter = named(new QCheckBox("Smart ", this), "RBFilter",
                   "Filter varies depending on the degree of local detail");
  RBFilter->setChecked(true);
  LbFilter =
      named(new QLabel("Fixed (1 -10)", this), "LbFilter", "1 = high-pass ...10 = low-pass filter");
  EdWA = edit(this, "EdWA", start.fixedMix, 32, "1= high- 9=low-pass filter");
  Cbhigh = named(new QCheckBox("Prefer  High", this), "Cbhigh", "show upper or lower structures");
  Cblow = named(new QCheckBox("Low frames", this), "Cblow", "show upper or lower structures");
  Edpref = edit(this, "Edpref", start.preference, 40, "prefere lower (-) or upper (+) structures");
  TrackBarPref = track(this, "TrackBarPref", 0, 100, 30, "adjust preference");
  CBalign =
      named(new QCheckBox("Align ", this), "CBalign", "correct position, size and rotation .");
  RB1x = named(new QRadioButton("1x", this), "RB1x");
  RB2x = named(new QRadioButton("2x", this), "RB2x");
  // Radio buttons with the same parent exclude each other, so checking RB1x is enough to settle
  // the pair.
  RB1x->setChecked(true);
  CBAutoenhance = named(new QCheckBox("Auto-enhance", this), "CBAutoenhance");
  CBBlend = named(new QCheckBox("Multi-band blend", this), "CBBlend");
  CBBlend->setToolTip("keeps fine detail, hides seams; slower");
  CbAutosave = named(new QCheckBox("Save depth map", this), "CbAutosave");
  // This box starts from the program state, not from the start fields, because CbAutosaveClick()
  // writes the choice straight back there.
  CbAutosave->setChecked(st_.saveDepthMap);
  Label5 = named(new QLabel("Pixels > min. score", this), "Label5");
  EdWeightedaverage = edit(this, "EdWeightedaverage", start.percent, 40, "%  pixels > minimum score");
  Label6 = named(new QLabel("%", this), "Label6");
  CBtest4 =
      named(new QCheckBox("Test 4 filter settings", this), "CBtest4", "to find perfect parameters");
  BnBack1 = named(new QPushButton("Back", this), "BnBack1", "Back to main window");
  BnGoStack = named(new QPushButton("Go", this), "BnGoStack", "Start stacking procedure");

  // The start state of the visibility rules: minimum score 1, Smart, no preference, no Align.
  for (QWidget* w : {static_cast<QWidget*>(Label2), static_cast<QWidget*>(EdSmooth),
                     static_cast<QWidget*>(TBsmooth), static_cast<QWidget*>(LbFilter),
                     static_cast<QWidget*>(EdWA), static_cast<QWidget*>(Edpref),
                     static_cast<QWidget*>(TrackBarPref), static_cast<QWidget*>(RB1x),
                     static_cast<QWidget*>(RB2x)}) {
    keepPlace(w);
    w->setVisible(false);
  }
  buildLayout();
  // The handlers are connected last, so setting the start values above neither touches the cache
  // flags nor rewrites any text.
  connectHandlers();
}

void StackingPanel::buildLayout() {
  // One grid, so that the rows of both halves line up: fields with their track bars on the
  // left, the filter choices in the middle, "Go" and "Back" on the right.
  auto* g = new QGridLayout(this);
  g->setContentsMargins(2, 0, 2, 0);
  g->setHorizontalSpacing(6);
  g->setVerticalSpacing(2);
  g->addWidget(Label1, 0, 0);
  g->addWidget(EdMinCont, 0, 1);
  g->addWidget(TrackBar1, 0, 2);
  g->addWidget(Label2, 1, 0);
  g->addWidget(EdSmooth, 1, 1);
  g->addWidget(TBsmooth, 1, 2);
  auto* pref = new QHBoxLayout;
  pref->setSpacing(6);
  pref->addWidget(Cbhigh);
  pref->addWidget(Cblow);
  pref->addStretch();
  g->addLayout(pref, 2, 0);
  g->addWidget(Edpref, 2, 1);
  g->addWidget(TrackBarPref, 2, 2);
  g->addWidget(Label5, 3, 0);
  g->addWidget(EdWeightedaverage, 3, 1);
  g->addWidget(Label6, 3, 2);
  g->addWidget(CBtest4, 4, 0, 1, 3);

  // Column 3 holds no widget; it is the gap between the left and middle groups.
  g->setColumnMinimumWidth(3, 8);
  g->addWidget(Label3, 0, 4);
  auto* fs = new QHBoxLayout;
  fs->setSpacing(6);
  fs->addWidget(EdFilterset);
  fs->addWidget(Label4);
  fs->addStretch();
  g->addLayout(fs, 0, 5, 1, 2);
  g->addWidget(RBFilter, 1, 4);
  g->addWidget(LbFilter, 1, 5);
  g->addWidget(EdWA, 1, 6);
  g->addWidget(CBalign, 2, 4);
  g->addWidget(RB1x, 2, 5);
  g->addWidget(RB2x, 2, 6);
  g->addWidget(CBAutoenhance, 3, 4, 1, 3);
  g->addWidget(CbAutosave, 4, 4, 1, 3);
  g->addWidget(CBBlend, 5, 4, 1, 3);

  // Column 7 is empty and takes all spare width, which pushes "Go" and "Back" to the right edge;
  // row 6 takes the spare height in the same way.
  g->setColumnStretch(7, 1);
  BnGoStack->setMinimumSize(72, 52);
  BnBack1->setMinimumWidth(72);
  g->addWidget(BnGoStack, 0, 8, 2, 1);
  g->addWidget(BnBack1, 2, 8);
  g->setRowStretch(6, 1);
}

void StackingPanel::connectHandlers() {
  connect(EdMinCont, &QLineEdit::textChanged, this, &StackingPanel::EdMinContChange);
  connect(TrackBar1, &QSlider::valueChanged, this, &StackingPanel::TrackBar1Change);
  connect(EdSmooth, &QLineEdit::textChanged, this, &StackingPanel::EdSmoothChange);
  connect(TBsmooth, &QSlider::valueChanged, this, &StackingPanel::TBsmoothChange);
  connect(EdFilterset, &QLineEdit::textChanged, this, &StackingPanel::EdFiltersetChange);
  connect(EdWA, &QLineEdit::textChanged, this, &StackingPanel::EdWAChange);
  connect(Edpref, &QLineEdit::textChanged, this, &StackingPanel::EdprefChange);
  connect(TrackBarPref, &QSlider::valueChanged, this, &StackingPanel::TrackBarPrefChange);
  connect(EdWeightedaverage, &QLineEdit::textChanged, this,
          &StackingPanel::EdWeightedaverageChange);
  // Checked by mouse, keyboard or a run's fields alike.
  connect(RBFilter, &QCheckBox::toggled, this, &StackingPanel::RBFilterMouseUp);
  connect(Cbhigh, &QCheckBox::toggled, this, &StackingPanel::CbhighClick);
  connect(Cblow, &QCheckBox::toggled, this, &StackingPanel::CblowClick);
  connect(CBalign, &QCheckBox::toggled, this, &StackingPanel::CBalignClick);
  // The radio buttons use clicked, which setChecked() does not emit, so setFields() never reaches
  // these handlers. With toggled, one switch between the two would also report twice, once for
  // each button.
  connect(RB1x, &QRadioButton::clicked, this, &StackingPanel::RB1xClick);
  connect(RB2x, &QRadioButton::clicked, this, &StackingPanel::RB2xClick);
  connect(CbAutosave, &QCheckBox::toggled, this, &StackingPanel::CbAutosaveClick);
  connect(BnBack1, &QPushButton::clicked, this, &StackingPanel::BnBack1Click);
  connect(BnGoStack, &QPushButton::clicked, this, &StackingPanel::BnGoStackClick);
  BnGoStack->installEventFilter(this);
  // QLineEdit has no double-click signal, so eventFilter() watches these three edits.
  for (QLineEdit* e : {EdMinCont, EdFilterset, EdSmooth}) e->installEventFilter(this);
  // "Go" is the window's cancel button: Escape presses it while it is shown and enabled.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), BnGoStack);
  // The shortcut works wherever the focus is in the window, not only on the button.
  escape->setContext(Qt::WindowShortcut);
  connect(escape, &QShortcut::activated, this, [this] {
    if (BnGoStack->isVisible() && BnGoStack->isEnabled()) BnGoStackClick();
  });
}

// ---------------------------------------------------------------- fields

// Both read the one field table: a line edit holds a text field, a box or radio button a
// switch. A radio button is only ever checked here (checking one unchecks its partner).
StackFields StackingPanel::fields() const {
  // f starts with the default texts and switches. An entry without a control, or whose control is
  // not found in the panel, keeps that default.
  StackFields f;
  for (const Field<StackFields>& field : stackFieldTable()) {
    if (field.control.empty()) continue;
    QWidget* w = findChild<QWidget*>(qs(field.control));
    if (auto* e = qobject_cast<QLineEdit*>(w))
      field.setText(f, ss(e->text()));
    else if (auto* b = qobject_cast<QAbstractButton*>(w); b && !qobject_cast<QRadioButton*>(b))
      field.setChecked(f, b->isChecked());
    else if (b && b->isChecked())
      field.setChecked(f, true);
  }
  return f;
}

void StackingPanel::setFields(const StackFields& f) {
  // The change handlers still run for each control set here, so track bars, visibility and
  // percent_ follow the new fields. The flag only stops them from touching the cache flags and the
  // test box, since these values come from a run and not from the user.
  QuietMove showing(showingFields_);
  for (const Field<StackFields>& field : stackFieldTable()) {
    if (field.control.empty()) continue;
    QWidget* w = findChild<QWidget*>(qs(field.control));
    if (auto* e = qobject_cast<QLineEdit*>(w))
      e->setText(qs(field.text(f)));
    else if (auto* b = qobject_cast<QAbstractButton*>(w); b && !qobject_cast<QRadioButton*>(b))
      b->setChecked(field.checked(f));
    else if (b && field.checked(f))
      b->setChecked(true);
  }
}

// The run works on a copy of the fields and may change it, as the four test runs do. The copy is
// shown again after success and after an exception alike, and the exception then goes on to the
// caller.
void StackingPanel::runWithFields(const std::function<void(StackFields&)>& run) {
  StackFields f = fields();
  try {
    run(f);
  } catch (...) {
    setFields(f);
    throw;
  }
  setFields(f);
}

void StackingPanel::prepareForParameters() {
  // One marked image is not enough to stack. goStack() applies the same limit itself, so a button
  // state that has become outdated starts nothing.
  BnGoStack->setEnabled(st_.list.marked >= 2);
  // With the focus on "Go", Enter starts the run through eventFilter().
  if (BnGoStack->isEnabled()) BnGoStack->setFocus();
}

// ---------------------------------------------------------------- helpers

void StackingPanel::invalidate(StackChange change) {
  // percent_ goes along with every change, so it must hold the new value before this is called for
  // the percent field.
  if (!showingFields_) applyStackChange(st_, change, percent_);
}

StackChange StackingPanel::changeOf(const QWidget* control) const {
  // The control's object name must be in the field table, because the entry found is used without
  // a test.
  const Field<StackFields>* f = findControl(stackFieldTable(), ss(control->objectName()));
  return static_cast<StackChange>(f->invalidates);
}

// The common first step of most handlers: the table entry of the control decides both whether the
// test box is cleared and what becomes invalid.
void StackingPanel::fieldChanged(const QWidget* control) {
  const StackChange change = changeOf(control);
  uncheckTest4(change);
  invalidate(change);
}

void StackingPanel::uncheckTest4(StackChange change) {
  // The core's rule also depends on whether a batch is running. CBtest4 has no handler here, so
  // clearing it sets off nothing further.
  if (!showingFields_ && unchecksTest4(change, st_.batchRun)) CBtest4->setChecked(false);
}

void StackingPanel::rewrite(QLineEdit* ed, const std::string& text) {
  QString t = qs(text);
  // setText() emits textChanged, which calls the edit's handler again from inside this call. That
  // nested round ends here once the correction returns the text unchanged, and the cursor does not
  // jump while a valid text is typed.
  if (ed->text() == t) return;
  ed->setText(t);
  ed->setCursorPosition(t.size());
}

void StackingPanel::reportConversion(const std::exception& e) {
  emit conversionError(e.what());
}

// ---------------------------------------------------------------- change handlers

void StackingPanel::EdMinContChange() {
  // The change is recorded before the text is converted, so even a half-typed text that is no
  // number counts as a change. The conversion error is sent as a signal because an exception must
  // not escape from a slot.
  fieldChanged(EdMinCont);
  try {
    MinScoreEffect e = minScoreEffect(ss(EdMinCont->text()));
    if (e.trackPosition) {
      // The bar holds only whole numbers from 0 to 30, so writing its value back would lose
      // whatever else was typed. TrackBar1Change() still runs, but sees the flag and leaves the
      // edit alone.
      QuietMove quiet(trackFromEdit_);
      TrackBar1->setValue(*e.trackPosition);
    }
    if (e.patchControlsVisible)
      for (QWidget* w : {static_cast<QWidget*>(Label2), static_cast<QWidget*>(EdSmooth),
                         static_cast<QWidget*>(TBsmooth)})
        w->setVisible(*e.patchControlsVisible);
  } catch (const ConversionError& e) {
    reportConversion(e);
  }
}

void StackingPanel::TrackBar1Change() {
  // A position for which the core gives no text leaves the edit unchanged. Otherwise rewrite()
  // sets off EdMinContChange(), which looks after the cache flags; only the test box is handled
  // here as well, so it is cleared even if the text stays the same.
  if (!trackFromEdit_)
    if (auto text = minScoreTextFromTrack(TrackBar1->value())) rewrite(EdMinCont, *text);
  uncheckTest4(changeOf(EdMinCont));
}

void StackingPanel::EdSmoothChange() {
  fieldChanged(EdSmooth);
  try {
    // The bar is moved first and the text corrected last, because rewrite() may run this whole
    // handler again with the corrected text.
    PatchCorrection c = correctPatch(ss(EdSmooth->text()));
    if (c.trackPosition) {
      QuietMove quiet(trackFromEdit_);
      TBsmooth->setValue(*c.trackPosition);
    }
    rewrite(EdSmooth, c.text);
  } catch (const ConversionError& e) {
    reportConversion(e);
  }
}

void StackingPanel::TBsmoothChange() {
  // Dragging the bar to -4 writes "-4" into EdSmooth, and EdSmoothChange() then does the rest. A
  // move that came from the edit stops here, which breaks the circle between the two.
  if (!trackFromEdit_) rewrite(EdSmooth, std::to_string(TBsmooth->value()));
}

void StackingPanel::EdFiltersetChange() {
  fieldChanged(EdFilterset);
  // A corrected text brings a second, nested call of this handler, which then finds nothing left
  // to change.
  rewrite(EdFilterset, correctFilterSet(ss(EdFilterset->text())));
}

void StackingPanel::EdWAChange() {
  // The text is neither converted nor corrected while typing; goStack() converts all fields before
  // a run and stops there if one is not a number.
  fieldChanged(EdWA);
}

void StackingPanel::EdprefChange() {
  fieldChanged(Edpref);
  try {
    PreferenceCorrection c = correctPreference(ss(Edpref->text()));
    {
      // The inner block ends the guard before rewrite(), so the flag covers the bar's move alone.
      // Unlike the patch size, the preference always comes with a bar position.
      QuietMove quiet(trackFromEdit_);
      TrackBarPref->setValue(c.trackPosition);
    }
    rewrite(Edpref, c.text);
  } catch (const ConversionError& e) {
    reportConversion(e);
  }
}

void StackingPanel::TrackBarPrefChange() {
  if (!trackFromEdit_) rewrite(Edpref, std::to_string(TrackBarPref->value()));
}

void StackingPanel::EdWeightedaverageChange() {
  try {
    // The conversion comes first here, unlike in the other handlers: percent_ must be set before
    // fieldChanged() passes it to the core. A text that is no number throws before that, so
    // percent_, the cache flags and the test box stay as they were.
    PercentCorrection c = correctPercent(ss(EdWeightedaverage->text()));
    percent_ = c.value;
    fieldChanged(EdWeightedaverage);
    rewrite(EdWeightedaverage, c.text);
  } catch (const ConversionError& e) {
    reportConversion(e);
  }
}

// Connected to toggled, so it runs for mouse, keyboard and setFields() alike, and the fixed-mix
// controls always match the box.
void StackingPanel::RBFilterMouseUp() {
  const bool fixed = fixedMixVisible(RBFilter->isChecked());
  LbFilter->setVisible(fixed);
  EdWA->setVisible(fixed);
  fieldChanged(RBFilter);
}

void StackingPanel::preferenceBoxChanged(QCheckBox* box, QCheckBox* other) {
  fieldChanged(box);
  // Unchecking the other box calls this method again with the roles swapped. If High is on and Low
  // gets checked, the nested call sees High unchecked and leaves Low alone, so the exchange ends
  // there. At most one box stays on, and both may be off.
  if (box->isChecked()) other->setChecked(false);
  // Both boxes are read only now, after the other one may have been cleared.
  const bool shown = preferenceVisible(Cbhigh->isChecked(), Cblow->isChecked());
  Edpref->setVisible(shown);
  TrackBarPref->setVisible(shown);
}

void StackingPanel::CbhighClick() {
  preferenceBoxChanged(Cbhigh, Cblow);
}
void StackingPanel::CblowClick() {
  preferenceBoxChanged(Cblow, Cbhigh);
}

void StackingPanel::CBalignClick() {
  const bool shown = alignModeVisible(CBalign->isChecked());
  RB1x->setVisible(shown);
  RB2x->setVisible(shown);
  fieldChanged(CBalign);
}

void StackingPanel::RB1xClick() {
  fieldChanged(RB1x);
}

void StackingPanel::RB2xClick() {
  // Both radio buttons report through the table entry of RB1x, so changing the mode in either
  // direction invalidates the same things.
  RB1xClick();
}

void StackingPanel::CbAutosaveClick() {
  // The choice is stored even while setFields() shows a run's fields; only the two calls below
  // hold back then. They name the change directly instead of looking it up in the field table.
  st_.saveDepthMap = CbAutosave->isChecked();
  uncheckTest4(StackChange::SaveDepthMap);
  invalidate(StackChange::SaveDepthMap);
}

// ---------------------------------------------------------------- "Go", "Back" and keys

void StackingPanel::EdMinContDblClick() {
  // Calling an empty std::function throws, so it is tested first; without a function set, no slide
  // show counts as running.
  if (!(slideShowRunning_ && slideShowRunning_())) BnGoStackClick();
}
void StackingPanel::EdFSDblClick() {
  // The three edits share one rule: a double-click starts the run unless a slide show is on.
  EdMinContDblClick();
}
void StackingPanel::EdSmoothDblClick() {
  EdMinContDblClick();
}

void StackingPanel::BnBack1Click() {
  emit backRequested();
}
void StackingPanel::BnGoStackClick() {
  // The panel only asks for the run. goStack(), connected to the signal, checks the marks and
  // whether a command is already running.
  emit goRequested();
}

void StackingPanel::BnGoStackKeyDown(QKeyEvent* k) {
  if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) BnGoStackClick();
}

bool StackingPanel::eventFilter(QObject* obj, QEvent* e) {
  if (obj == BnGoStack && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    BnGoStackKeyDown(k);
    // Return and Enter are consumed, so the button cannot react to the same key press a second
    // time. Other keys, such as Space, still reach it.
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) return true;
  } else if (e->type() == QEvent::MouseButtonDblClick) {
    if (obj == EdMinCont)
      EdMinContDblClick();
    else if (obj == EdFilterset)
      EdFSDblClick();
    else if (obj == EdSmooth)
      EdSmoothDblClick();
  }
  // Double-clicks are passed on as well, so the edit still selects the word under the mouse.
  return QWidget::eventFilter(obj, e);
}

}  // namespace tavelon
