// The enhancement window and its resize dialog: the controls, their rules and the histogram.
#include "corrections/ui/enhance_window.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

#include "app/ui/picture_view.h"
#include "base/error.h"
#include "corrections/histogram.h"

namespace tavelon {

namespace {

QString qs(const std::string& s) {
  return QString::fromStdString(s);
}
// The text is passed on exactly as typed, without trimming or parsing.
std::string ss(const QLineEdit* e) {
  return e->text().toStdString();
}

QLineEdit* field(QWidget* parent, const char* name, const char* text, int width = 44) {
  auto* e = new QLineEdit(text, parent);
  e->setObjectName(name);
  e->setFixedWidth(width);
  return e;
}

QCheckBox* box(QWidget* parent, const char* name, const char* caption, const char* hint = nullptr) {
  auto* c = new QCheckBox(caption, parent);
  c->setObjectName(name);
  if (hint) c->setToolTip(hint);
  return c;
}

QLabel* label(QWidget* parent, const char* text) {
  return new QLabel(text, parent);
}

}  // namespace

// ---------------------------------------------------------------- TForm6

TForm6::TForm6(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
  setObjectName("Form6");
  setWindowTitle("Resize image");
  // Showing the dialog does not take the activation away from the window the user is working in.
  setAttribute(Qt::WA_ShowWithoutActivating);
  auto* v = new QVBoxLayout(this);
  v->addWidget(label(this, "Original image size (width * height):"));
  LBxy = label(this, "");
  LBxy->setObjectName("LBxy");
  v->addWidget(LBxy);
  RBpercent = new QRadioButton("Set size as percentage of original", this);
  RBpercent->setObjectName("RBpercent");
  RBpercent->setChecked(true);
  RBwidth = new QRadioButton("Set image width to (pixels)", this);
  RBwidth->setObjectName("RBwidth");
  RBheight = new QRadioButton("Set image height to (pixels)", this);
  RBheight->setObjectName("RBheight");
  for (QRadioButton* b : {RBpercent, RBwidth, RBheight}) {
    v->addWidget(b);
    // clicked comes from the user alone, so the setChecked above does not call recompute while the
    // labels are still being built.
    connect(b, &QRadioButton::clicked, this, &TForm6::recompute);
  }
  Edsize = field(this, "Edsize", "50", 60);
  v->addWidget(Edsize);
  // Connected after the field has its "50", because recompute writes to LBnewsize, which is made
  // further down.
  connect(Edsize, &QLineEdit::textChanged, this, &TForm6::recompute);
  v->addWidget(label(this, "Resulting image size :"));
  LBnewsize = label(this, "");
  LBnewsize->setObjectName("LBnewsize");
  v->addWidget(LBnewsize);
  // The layout must settle the size first, as the position below is worked out from the width.
  adjustSize();
  // At the right edge of the screen, top 6.
  if (QScreen* scr = QGuiApplication::primaryScreen()) {
    QRect r = scr->availableGeometry();
    // right() is the last pixel column inside the area. On a screen 1920 wide starting at 0 it is
    // 1919, so a window 300 wide goes to x = 1619.
    move(r.right() - frameGeometry().width(), r.y() + 6);
  }
}

void TForm6::setImageSize(int w, int h) {
  w_ = w;
  h_ = h;
  recompute();
}

// Percent is the fallback when neither of the other two buttons is checked, which matches the
// button set at construction.
ResizeMode TForm6::mode() const {
  if (RBwidth->isChecked()) return ResizeMode::Width;
  if (RBheight->isChecked()) return ResizeMode::Height;
  return ResizeMode::Percent;
}

// resizedialog runs before anything is assigned, so when it throws an Error both labels and
// percent_ keep their last good values together. Other exceptions pass through.
void TForm6::recompute() {
  try {
    ResizeDialog d = resizedialog(w_, h_, mode(), ss(Edsize));
    LBxy->setText(qs(d.originalText));
    LBnewsize->setText(qs(d.newSizeText));
    percent_ = d.percent;
  } catch (const Error&) {
    // Still being typed: "Test" reports the text.
  }
}

void TForm6::showEvent(QShowEvent* e) {
  recompute();
  QWidget::showEvent(e);
}

// ---------------------------------------------------------------- TFormparam

TFormparam::TFormparam(TForm6& resize, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), resize_(resize) {
  setObjectName("Formparam");
  setWindowTitle("TAVELON  Image enhancement");
  auto* outer = new QVBoxLayout(this);
  auto* g = new QGridLayout;
  g->setHorizontalSpacing(6);
  g->setVerticalSpacing(2);
  outer->addLayout(g);
  // Shared by reference with the line helper below, which moves it on by one after each row. Rows
  // therefore appear in the order of the calls.
  int row = 0;
  // One row: the check box, then the row's widgets side by side from column 1 on.
  auto line = [&](QCheckBox* c, std::vector<QWidget*> ws) {
    g->addWidget(c, row, 0);
    auto* h = new QHBoxLayout;
    h->setSpacing(6);
    for (QWidget* w : ws) h->addWidget(w);
    h->addStretch();
    g->addLayout(h, row, 1);
    ++row;
  };
  // A range label at least as wide as the widest one of its column, so that the fields after
  // it line up.
  auto range = [this](const char* text, const char* widest) {
    QLabel* l = label(this, text);
    // The minimum is the width of the widest text plus 4 pixels, whatever the label itself says.
    // An empty label with "(+/- 255)" as its widest text still reserves that room.
    l->setMinimumWidth(l->fontMetrics().horizontalAdvance(widest) + 4);
    return l;
  };

  CBmedian = box(this, "CBmedian", "Median filter", "Noise filter");
  auto* lCut = label(this, "Cut");
  EdCut = field(this, "EdCut", "15");
  EdCut->setToolTip("leave close values unchanged");
  auto* lCutRange = label(this, "(0 - 40)");
  auto* lMedRad = label(this, "Filter radius");
  EdMedRad = field(this, "EdMedRad", "1");
  EdMed = field(this, "EdMed", "100");
  EdMed->setToolTip("Strength");
  auto* lMedRange = label(this, "(0- 100 %)");
  // Kept in a member so that CBsharpClick can hide the captions together with the fields. A label
  // added to this row must be listed here too, or it stays visible when the filter is off.
  medianLabels = {lCut, lCutRange, lMedRad, lMedRange};
  line(CBmedian, {lCut, EdCut, lCutRange, lMedRad, EdMedRad, EdMed, lMedRange});

  CBsharp = box(this, "CBsharp", "Sharpen / smooth", "Unsharp masking");
  Edsharp = field(this, "Edsharp", "30");
  auto* lSharpRange = label(this, "( %, +/-)");
  auto* lRad = label(this, "Filter radius");
  Edrad = field(this, "Edrad", "1");
  // Same purpose as medianLabels, for the sharpening row.
  sharpLabels = {lSharpRange, lRad};
  line(CBsharp, {Edsharp, lSharpRange, lRad, Edrad});

  CBGamma = box(this, "CBGamma", "Gamma  ");
  Edgamma = field(this, "Edgamma", "1,1");
  line(CBGamma, {Edgamma, label(this, "(0.5 - 2.0)")});
  CBbright = box(this, "CBbright", "Brightness");
  Edbright = field(this, "Edbright", "10");
  line(CBbright, {Edbright, label(this, "(+/- 50)")});
  CBShadow = box(this, "CBShadow", "Shadows");
  EdShadows = field(this, "EdShadows", "-5");
  line(CBShadow, {EdShadows});
  CBBrtCont = box(this, "CBBrtCont", "Light contrast");
  Edcont = field(this, "Edcont", "15");
  line(CBBrtCont, {Edcont, label(this, "(+/- 100)")});
  CBdrkCont = box(this, "CBdrkCont", "Dark contrast");
  EdDRKCont = field(this, "EdDRKCont", "20");
  line(CBdrkCont, {EdDRKCont});
  CBSat = box(this, "CBSat", "Colour\nsaturation");
  Edsat = field(this, "Edsat", "110");
  line(CBSat, {Edsat, label(this, "(0 - 200 %)")});

  // Offsets and gains, red, green, blue: the boxes carry their channel's colour.
  const char* colours[3] = {"color: #b00000", "color: #007000", "color: #0000c0"};
  CBRoff = box(this, "CBRoff", "Offset");
  CBGOff = box(this, "CBGOff", "Offset");
  CbBoff = box(this, "CbBoff", "Offset");
  EdRoff = field(this, "EdRoff", "0");
  EdGoff = field(this, "EdGoff", "0");
  EdBOff = field(this, "EdBOff", "0");
  CBRsat = box(this, "CBRsat", "%");
  CBGsat = box(this, "CBGsat", "%");
  CBBsat = box(this, "CBBsat", "%");
  EdRsat = field(this, "EdRsat", "103");
  EdGsat = field(this, "EdGsat", "103");
  EdBsat = field(this, "EdBsat", "103");
  // The four arrays share one index: 0 is red, 1 green and 2 blue. params() fills its offset and
  // gain arrays in the same order.
  QCheckBox* offs[3] = {CBRoff, CBGOff, CbBoff};
  QCheckBox* gains[3] = {CBRsat, CBGsat, CBBsat};
  QLineEdit* offFields[3] = {EdRoff, EdGoff, EdBOff};
  QLineEdit* gainFields[3] = {EdRsat, EdGsat, EdBsat};
  for (int c = 0; c < 3; ++c) {
    offs[c]->setStyleSheet(colours[c]);
    gains[c]->setStyleSheet(colours[c]);
    // Just the red row prints the ranges. The green and blue rows get empty texts, but the offset
    // range keeps its width, so the gain boxes stand under each other.
    line(offs[c], {offFields[c], range(c == 0 ? "(+/- 255)" : "", "(+/- 255)"), gains[c],
                   gainFields[c], label(this, c == 0 ? "(0 - 200 %)" : "")});
  }

  CBrotate = box(this, "CBrotate", "Rotate by");
  Edangle = field(this, "Edangle", "90");
  Edangle->setToolTip("positive=clockwise, negative=counter-clockwise!");
  line(CBrotate, {Edangle});
  CBMirror = box(this, "CBMirror", "Flip");
  RBverti = new QRadioButton("horizontally  |   ", this);
  RBverti->setObjectName("RBverti");
  RBverti->setChecked(true);
  RBhori = new QRadioButton("vertically ---", this);
  RBhori->setObjectName("RBhori");
  // The group keeps exactly one of the two checked, so params() needs to read just RBhori.
  auto* flipGroup = new QButtonGroup(this);
  flipGroup->addButton(RBverti);
  flipGroup->addButton(RBhori);
  line(CBMirror, {RBverti, RBhori});
  CBnegativ = box(this, "CBnegativ", "Negative ");
  line(CBnegativ, {});
  CBResize = box(this, "CBResize", "Resize  ");
  line(CBResize, {});
  CBAll = box(this, "CBAll", "Apply to all marked images");
  // Placed without the line helper because it spans both columns, so the row number is moved on by
  // hand.
  g->addWidget(CBAll, row++, 0, 1, 2);

  // The histogram with its labels, then the buttons.
  auto* h = new QHBoxLayout;
  outer->addLayout(h);
  auto* histBox = new QWidget(this);
  // Two pixels more than the picture, one for the frame on each side; Image1 below uses the same
  // allowance in both directions.
  histBox->setFixedWidth(kHistogramWidth + 2);
  h->addWidget(histBox, 0, Qt::AlignTop);
  auto* hv = new QGridLayout(histBox);
  hv->setContentsMargins(0, 0, 0, 0);
  hv->setSpacing(0);
  hv->addWidget(label(this, kHistogramTitle), 0, 0, 1, 3, Qt::AlignHCenter);
  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  Image1->setFixedSize(kHistogramWidth + 2, kHistogramHeight + 2);
  Image1->setFrameShape(QFrame::Box);  // the picture inside a one-pixel frame
  hv->addWidget(Image1, 1, 0, 1, 3);
  hv->addWidget(label(this, kHistogramLow), 2, 0, Qt::AlignLeft);
  hv->addWidget(label(this, kHistogramAxis), 2, 1, Qt::AlignHCenter);
  hv->addWidget(label(this, kHistogramHigh), 2, 2, Qt::AlignRight);
  Bitmap empty(kHistogramWidth, kHistogramHeight);
  // Fills every byte of the buffer, row padding included, with 240, which gives a plain light grey
  // until the first test delivers a histogram.
  std::fill(empty.data(), empty.data() + empty.stride() * empty.height(), uint8_t(240));
  showHistogram(empty);
  auto* bv = new QVBoxLayout;
  h->addLayout(bv);
  BnTest = new QPushButton("Test", this);
  BnTest->setObjectName("BnTest");
  BnApply = new QPushButton("Apply", this);
  BnApply->setObjectName("BnApply");
  BnCancel = new QPushButton("Back", this);
  BnCancel->setObjectName("BnCancel");
  for (QPushButton* b : {BnTest, BnApply, BnCancel}) {
    // Keeps Enter from pressing a button by itself; the fields connected below send it to "Test"
    // on purpose.
    b->setAutoDefault(false);
    bv->addWidget(b);
  }
  bv->addStretch();
  connect(BnTest, &QPushButton::clicked, this, &TFormparam::testRequested);
  connect(BnApply, &QPushButton::clicked, this, &TFormparam::applyRequested);
  connect(BnCancel, &QPushButton::clicked, this, &TFormparam::backRequested);
  BnTest->installEventFilter(this);  // BnTestMouseActivate

  // The rules of the controls.
  connect(CBsharp, &QCheckBox::clicked, this, &TFormparam::CBsharpClick);
  connect(CBmedian, &QCheckBox::clicked, this, &TFormparam::CBsharpClick);
  connect(Edsharp, &QLineEdit::textChanged, this, &TFormparam::CBsharpClick);
  connect(Edrad, &QLineEdit::textChanged, this, &TFormparam::EdradChange);
  connect(CBMirror, &QCheckBox::clicked, this, &TFormparam::CBMirrorClick);
  connect(CBResize, &QCheckBox::clicked, this, &TFormparam::CBResizeClick);
  // CBResizeClick looks at CBResize alone, so a click on "Negative" just applies the resize
  // dialog's state again: raised when "Resize" is ticked, hidden when it is not.
  connect(CBnegativ, &QCheckBox::clicked, this, &TFormparam::CBResizeClick);
  // Enter in these fields runs "Test".
  for (QLineEdit* e : {Edsharp, Edcont, EdDRKCont, Edgamma, Edbright, EdShadows, EdRoff, EdRsat,
                       EdGoff, EdGsat, EdBOff, EdBsat})
    connect(e, &QLineEdit::returnPressed, this, &TFormparam::testRequested);

  // Both filters and the flip start unticked, so their fields are hidden before adjustSize works
  // out the window's size.
  CBsharpClick();
  CBMirrorClick();
  adjustSize();
}

// Copies every field, including those of unticked rows and hidden ones; the flag beside each text
// tells whether it applies. Nothing is parsed here, so a text that is not a number comes to light
// in the test.
EnhanceParams TFormparam::params() const {
  EnhanceParams p;
  p.median = CBmedian->isChecked();
  p.medianCut = ss(EdCut);
  p.medianRadius = ss(EdMedRad);
  p.medianStrength = ss(EdMed);
  p.sharpen = CBsharp->isChecked();
  p.sharpenAmount = ss(Edsharp);
  p.sharpenRadius = ss(Edrad);
  p.gamma = CBGamma->isChecked();
  p.gammaText = ss(Edgamma);
  p.brightness = CBbright->isChecked();
  p.brightnessText = ss(Edbright);
  p.shadows = CBShadow->isChecked();
  p.shadowsText = ss(EdShadows);
  p.lightContrast = CBBrtCont->isChecked();
  p.lightContrastText = ss(Edcont);
  p.darkContrast = CBdrkCont->isChecked();
  p.darkContrastText = ss(EdDRKCont);
  p.saturation = CBSat->isChecked();
  p.saturationText = ss(Edsat);
  p.offset = {CBRoff->isChecked(), CBGOff->isChecked(), CbBoff->isChecked()};
  p.offsetText = {ss(EdRoff), ss(EdGoff), ss(EdBOff)};
  p.gain = {CBRsat->isChecked(), CBGsat->isChecked(), CBBsat->isChecked()};
  p.gainText = {ss(EdRsat), ss(EdGsat), ss(EdBsat)};
  p.rotate = CBrotate->isChecked();
  p.angleText = ss(Edangle);
  p.flip = CBMirror->isChecked();
  // True for "vertically", false for "horizontally"; it has a meaning just together with flip.
  p.flipRows = RBhori->isChecked();
  p.negative = CBnegativ->isChecked();
  p.resize = CBResize->isChecked();
  // Read from the resize dialog even while that is hidden, so its last settings go along with
  // every test.
  p.resizeMode = resize_.mode();
  p.resizeText = ss(resize_.Edsize);
  p.applyToAll = CBAll->isChecked();
  return p;
}

void TFormparam::showHistogram(const Bitmap& hist) {
  Image1->setPixmap(QPixmap::fromImage(toQImage(hist)));
}

// Changes visibility alone. The values in hidden fields are kept and are back when the box is
// ticked again.
void TFormparam::CBsharpClick() {
  bool median = CBmedian->isChecked(), sharp = CBsharp->isChecked();
  for (QWidget* w : {static_cast<QWidget*>(EdMed), static_cast<QWidget*>(EdCut),
                     static_cast<QWidget*>(EdMedRad)})
    w->setVisible(median);
  for (QWidget* w : medianLabels) w->setVisible(median);
  Edsharp->setVisible(sharp);
  Edrad->setVisible(sharp);
  for (QWidget* w : sharpLabels) w->setVisible(sharp);
}

void TFormparam::CBMirrorClick() {
  RBverti->setVisible(CBMirror->isChecked());
  RBhori->setVisible(CBMirror->isChecked());
}

void TFormparam::CBResizeClick() {
  if (CBResize->isChecked()) {
    resize_.show();
    resize_.raise();
  } else {
    resize_.hide();
  }
}

void TFormparam::EdradChange() {
  // setText sends textChanged and so calls this method again from within itself. That ends when
  // there is nothing left to correct, or when the new text equals the old one, since QLineEdit
  // then sends no signal.
  if (auto t = correctSharpenRadius(ss(Edrad))) Edrad->setText(qs(*t));
}

void TFormparam::showEvent(QShowEvent* e) {
  // The window returns to this place each time it is shown, so a position the user dragged it to
  // is lost once it is hidden.
  move(420, 6);
  CBsharpClick();
  CBMirrorClick();
  // hideEvent took the dialog away but left the box ticked, so the dialog is brought back here to
  // match it.
  if (CBResize->isChecked()) resize_.show();
  QWidget::showEvent(e);
}

void TFormparam::hideEvent(QHideEvent* e) {
  // Covers every way the window can go, "Apply", "Back" and closing alike, so none of them has to
  // deal with the dialog. CBResize is not touched.
  resize_.hide();
  QWidget::hideEvent(e);
}

void TFormparam::changeEvent(QEvent* e) {
  // Qt sends this event both on gaining and on losing the activation; isActiveWindow lets just the
  // gain through. activated is empty until registerEnhanceCommands sets it.
  if (e->type() == QEvent::ActivationChange && isActiveWindow() && activated) activated();
  QWidget::changeEvent(e);
}

bool TFormparam::eventFilter(QObject* obj, QEvent* e) {
  // The press is watched but not consumed: it goes on to the button and the test still runs.
  // Raising the dialog keeps it in front when the click brings this window forward.
  if (obj == BnTest && e->type() == QEvent::MouseButtonPress && resize_.isVisible())
    resize_.raise();
  return QWidget::eventFilter(obj, e);
}

}  // namespace tavelon
